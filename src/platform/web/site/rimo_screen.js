// What the screen is, as the game describes it (platform/shared/screen_json.h):
// which of the page's keys it offers and what they send, what a tap on the
// picture gives, the sound switch, the name being typed, and the line for a
// screen reader. The page holds none of the game's texts or keys itself.
"use strict";

(() => {
  const page = RimoPage;
  const typing = document.getElementById("typing");
  const spoken = document.getElementById("spoken");
  const soundButton = document.getElementById("sound");
  const soundEnglish = soundButton.querySelector("[lang=en]");
  const soundSays = { on: " · sound on", off: " · sound off" };

  // Until the game's first description: a screen that offers nothing.
  page.screen = { screen: "none", spoken: [], keys: {}, tap: "nothing", sound: null, name: null };

  // From the game, whenever the screen it shows changes.
  page.describe = (json) => {
    page.screen = JSON.parse(json);
    follow();
  };

  // The keystroke the screen offers in `role` ("enter", "esc", "up", "down",
  // "left", "right", "sound", "erase"), or none.
  page.keyFor = (role) => page.screen.keys[role] || null;

  page.nameOnScreen = () => page.screen.name || "";

  // What a sighted player reads at this moment.
  function spokenText() {
    if (page.ended) return document.getElementById("notice-text").textContent;
    return page.screen.spoken.join("\n");
  }

  function follow() {
    const was = page.phase;
    page.phase = page.ended ? "ended" : page.screen.screen;
    if (page.phase !== was) phaseChanged(was);
    showKeys();
    showSound();
    if (page.screen.name !== null && !page.ended) page.followName();
    const text = spokenText();
    if (spoken.textContent !== text) spoken.textContent = text;
  }
  page.follow = follow;

  function phaseChanged(was) {
    // The device keyboard is up only for the name.
    if (was === "name" && document.activeElement === typing) {
      typing.blur();
      page.focusPicture();
    }
    if (page.phase === "name") page.nameEntryBegins();
    keepAwake(page.phase === "game");
  }

  // A touch key is shown where the screen offers its key; the keyboard
  // button where a tap opens the name field.
  function showKeys() {
    let changed = false;
    const show = (button, shown) => {
      if (button.hidden === !shown) return;
      button.hidden = !shown;
      changed = true;
    };
    for (const button of document.querySelectorAll("#keys button[data-key]")) {
      show(button, !page.ended && page.keyFor(button.dataset.key) !== null);
    }
    show(document.getElementById("keyboard"), !page.ended && page.screen.tap === "name");
    // The screen's keys changed the controls' height, and with it the room.
    if (changed) page.fit();
  }

  // The game's own sound flag is the truth: the switch shows what the game
  // screen says, in the game's words, and sends the game's key.
  let soundShown = null;
  function showSound() {
    const sound = page.ended ? null : page.screen.sound;
    soundButton.disabled = !sound || page.keyFor("sound") === null;
    if (!sound || (soundShown && soundShown.on === sound.on && soundShown.text === sound.text)) return;
    soundShown = sound;
    page.soundOn = sound.on;
    if (page.followSound) page.followSound();
    soundButton.setAttribute("aria-pressed", String(sound.on));
    soundButton.firstChild.textContent = sound.text;
    soundEnglish.textContent = sound.on ? soundSays.on : soundSays.off;
  }

  // The screen stays awake during a game, where the browser can do it.
  let wakeLock = null;
  function keepAwake(wanted) {
    if (wanted && !wakeLock && navigator.wakeLock && document.visibilityState === "visible") {
      const asked = navigator.wakeLock.request("screen").catch(() => {
        if (wakeLock === asked) wakeLock = null;
        page.say("Selain ei pidä näyttöä päällä pelin aikana: se voi himmetä kesken pelin.",
                 "The browser does not keep the screen on during a game: it may dim in the middle of one.");
        return null;
      });
      wakeLock = asked;
    } else if (!wanted && wakeLock) {
      const held = wakeLock;
      wakeLock = null;
      // A lock refused has been said already; one that will not let go is
      // the browser's to end with the page.
      held.then((lock) => lock && lock.release()).catch(() =>
        page.say("Selain ei päästänyt näyttöä himmenemään pelin jälkeen.",
                 "The browser did not let the screen dim after the game."));
    }
  }
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "visible" && page.phase === "game") {
      wakeLock = null;
      keepAwake(true);
    }
  });
})();
