// What the screen says: which screen is shown, which of the page's keys it
// asks for, the sound state to show, and the line for a screen reader.
"use strict";

(() => {
  const page = RimoPage;
  const typing = document.getElementById("typing");
  const spoken = document.getElementById("spoken");

  // The rows of the screen as text, read back from the picture: the page
  // learns from them which keys the screen asks for, the sound state to
  // show, and what a screen reader should say.
  const rows = new Array(31).fill("");

  page.readRows = (firstRow, lastRow) => {
    for (let row = firstRow; row <= lastRow; ++row) {
      rows[row] = Module.UTF8ToString(Module._rimoTextRow(row));
    }
    follow();
  };

  function phaseOfScreen() {
    if (page.ended) return "ended";
    if (rows.some((row) => row.includes("Hit any key to return to system"))) return "failure";
    if (rows[23].startsWith(" Jatka painamalla")) return "intro";
    if (rows[2].includes("Parhaat tulokset")) return "list";
    if (rows[14].startsWith("              Anna nimesi:")) return "name";
    if (rows[8].startsWith("   Aikaa jäljellä:")) return "game";
    return "start";
  }

  // The name as the screen shows it: from column 28 to the underscore.
  page.nameOnScreen = () => {
    const row = rows[14];
    const end = row.lastIndexOf("_");
    return end >= 27 ? row.slice(27, end) : "";
  };

  const trimmed = (from, to) => rows.slice(from, to + 1).map((row) => row.trim()).filter(Boolean);

  // What a sighted player reads at this moment; the countdown and the score
  // of a running game are left out, or every second would be announced.
  function spokenText() {
    switch (page.phase) {
      case "intro": return trimmed(1, 23).join("\n");
      case "game": return [...trimmed(2, 4), rows[8].slice(59).trim()].join("\n");
      case "name": return [rows[12].trim(), "Anna nimesi: " + page.nameOnScreen()].join("\n");
      case "list": return trimmed(2, 29).join("\n");
      case "failure": return trimmed(1, 30).join("\n");
      case "ended": return document.getElementById("notice-text").textContent;
      default: return "";
    }
  }

  function follow() {
    const was = page.phase;
    page.phase = phaseOfScreen();
    if (page.phase !== was) phaseChanged(was);
    showSound();
    if (page.phase === "name") page.followName();
    const text = spokenText();
    if (spoken.textContent !== text) spoken.textContent = text;
  }
  page.follow = follow;

  function phaseChanged(was) {
    for (const button of document.querySelectorAll("#keys button[data-phases]")) {
      button.hidden = !button.dataset.phases.split(" ").includes(page.phase);
    }
    // The device keyboard is up only for the name.
    if (was === "name" && document.activeElement === typing) {
      typing.blur();
      page.focusPicture();
    }
    if (page.phase === "name") page.nameEntryBegins();
    keepAwake(page.phase === "game");
    // The screen's keys changed the controls' height, and with it the room.
    page.fit();
  }

  // The game's own sound flag is the truth: the switch shows what the game
  // screen says and is a Space for the game.
  const soundButton = document.getElementById("sound");
  function showSound() {
    const state = rows[8].slice(59).trim();
    soundButton.disabled = page.phase !== "game";
    if (page.phase !== "game" || !state.startsWith("Äänet")) return;
    const on = state === "Äänet päällä";
    if (soundButton.getAttribute("aria-pressed") === String(on)) return;
    soundButton.setAttribute("aria-pressed", String(on));
    soundButton.innerHTML = on ? 'Äänet päällä <span lang="en">· sound on</span>'
                               : 'Äänet poissa <span lang="en">· sound off</span>';
  }

  // The screen stays awake during a game, where the browser can do it.
  let wakeLock = null;
  function keepAwake(wanted) {
    if (wanted && !wakeLock && navigator.wakeLock && document.visibilityState === "visible") {
      wakeLock = navigator.wakeLock.request("screen");
      wakeLock.catch(() => { wakeLock = null; });
    } else if (!wanted && wakeLock) {
      const held = wakeLock;
      wakeLock = null;
      held.then((lock) => lock.release()).catch(() => {});
    }
  }
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "visible" && page.phase === "game") {
      wakeLock = null;
      keepAwake(true);
    }
  });
})();
