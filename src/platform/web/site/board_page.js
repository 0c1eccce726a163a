// The class's board (board.html?edition=rimo|vukerimo), on the page's
// shared parts (rimo_page.js with its start-up, keys and wake lock, the
// picture, the waits, the notices, the class folder): what the board says
// under the picture, the keys, taps and wheel that page it by hand, F and
// Alt+Enter for full screen, its edition's manifest, the screen kept awake
// and its start-up. The board's program (board.js, board.wasm)
// calls in through RimoPage and RimoBoard. Nothing runs while the board
// rests: the picture is painted once when it changes.
"use strict";

const RimoBoard = (() => {
  const page = RimoPage;
  const board = {};
  board.edition = new URLSearchParams(location.search).get("edition") === "rimo" ? "rimo" : "vukerimo";
  page.edition = board.edition;
  // The board says the folder's state itself.
  RimoClass.silent = true;
  // Installed, the board is this edition's: its own manifest, which starts
  // it here, and its icons. The manifest's link is made here, not changed:
  // Chromium could still answer with a first link's manifest after the change.
  const manifest = document.createElement("link");
  manifest.rel = "manifest";
  manifest.href = "board-" + board.edition + ".webmanifest";
  document.head.append(manifest);
  document.getElementById("icon").href = board.edition + "-32.png";
  document.getElementById("touch-icon").href = board.edition + "-192.png";

  const two = (n) => String(n).padStart(2, "0");
  // A time of day of hundredths since midnight, as "12.34.56" and "12:34:56".
  function clockTexts(hundredths) {
    const s = Math.floor(hundredths / 100);
    const parts = [Math.floor(s / 3600), Math.floor(s / 60) % 60, s % 60].map(two);
    return [parts.join("."), parts.join(":")];
  }

  // What the board last told (for a look from outside), said in words too.
  board.last = null;
  board.status = (status) => {
    board.last = status;
    if (!status.hasFolder && RimoClass.unreachable) {
      page.say("Palvelimeen ei saada yhteyttä: sivujen config.json ei tullut, eikä luokan kansiota vielä tiedetä. " +
                   "Taulu yrittää uudelleen.",
               "The server cannot be reached: config.json beside the pages did not come, so the class " +
                   "folder is not known yet. The board keeps trying.");
    } else if (!status.hasFolder) {
      page.say("Luokan kansiota ei ole nimetty: sivujen config.json puuttuu tai siitä puuttuu kansio.",
               "No class folder: config.json beside the pages is missing or names none.");
    } else if (!status.readable) {
      const [finnish, english] = status.readAt === null ? [null, null] : clockTexts(status.readAt);
      page.say("Luokan kansiota ei saada nyt luettua" + (finnish ? ": lista on luettu klo " + finnish + "." : "."),
               "The class folder cannot be read just now" +
                   (english ? ": this is the list as read at " + english + "." : "."));
    } else {
      page.say("");
    }
  };

  // The list for a screen reader, as the game describes its screen.
  const spoken = document.getElementById("spoken");
  page.describe = (json) => {
    const text = JSON.parse(json).spoken.join("\n");
    if (spoken.textContent !== text) spoken.textContent = text;
  };

  // The board plays no sound.
  page.setSoundActive = () => {};
  page.expectSound = () => {};

  // --- Keys, taps, the wheel --------------------------------------------

  const stage = document.getElementById("stage");
  const picture = document.getElementById("picture");

  // A tap or a notch of the wheel is the key of that name: the game's own
  // keyboard gives its keystroke, as for a key pressed.
  function press(keyName) {
    if (!page.ready) return;
    page.withTexts([keyName, keyName], ([code, key]) => Module._rimoKeyDown(code, key, 0));
    page.wakeGame();
  }

  // The arrows scroll a row as in the game; Page Up and Down a window,
  // Home and End to the ends; F and Alt+Enter switch full screen. A
  // focused button keeps its Enter and Space.
  function onKeyDown(event) {
    if (event.code === "KeyF" && !event.altKey && !page.keepsBrowserAction(event)) {
      event.preventDefault();
      page.toggleFullScreen();
      return;
    }
    if (event.target instanceof HTMLButtonElement && /^(Enter| )$/.test(event.key)) return;
    page.giveKey(event);
  }

  // A tap on the picture's upper half goes a window up, on its lower half
  // a window down; the wheel goes a row a notch.
  function onPointerDown(event) {
    if (event.button !== 0) return;
    const box = picture.getBoundingClientRect();
    press(event.clientY < box.top + box.height / 2 ? "PageUp" : "PageDown");
  }

  const pixelsPerRow = 40;
  let wheelLeft = 0;
  function onWheel(event) {
    event.preventDefault();
    wheelLeft += event.deltaMode === 0 ? event.deltaY : event.deltaY * pixelsPerRow;
    while (Math.abs(wheelLeft) >= pixelsPerRow) {
      press(wheelLeft > 0 ? "ArrowDown" : "ArrowUp");
      wheelLeft -= Math.sign(wheelLeft) * pixelsPerRow;
    }
  }

  document.addEventListener("keydown", onKeyDown);
  stage.addEventListener("pointerdown", onPointerDown);
  stage.addEventListener("wheel", onWheel, { passive: false });
  page.fit();
  page.focusPicture();
  // A projector that dims in the middle of a lesson shows nothing: the
  // screen stays awake while the board is in sight, where the browser lets it.
  page.keepAwake(true);
  page.startProgram("board.js", {
    stopped: (what) => ["Tulostaulu pysähtyi virheeseen (" + what + "). Lataa sivu uudelleen.",
                        "The board stopped at a failure (" + what + "). Reload the page."],
    notLoaded: () => ["Tulostaulua ei voitu ladata. Tarkista verkkoyhteys ja lataa sivu uudelleen.",
                      "The board could not be loaded. Check the network and reload the page."],
    notKept: ["Selain ei tallentanut tulostaulua: se ei toimi ilman verkkoyhteyttä.",
              "The browser did not keep the board: it will not work offline."],
  });
  return board;
})();
