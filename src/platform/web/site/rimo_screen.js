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

  // Until the game's first description, and once the run has ended: a
  // screen that offers nothing.
  const nothing = { screen: "none", spoken: [], keys: {}, tap: "nothing", sound: null, name: null };
  page.screen = nothing;

  // What the screen shown offers the page's keys, taps and switch.
  page.offered = () => (page.ended ? nothing : page.screen);

  // From the game, whenever the screen it shows changes.
  page.describe = (json) => {
    page.screen = JSON.parse(json);
    follow();
  };

  // The keystroke the screen offers in `role` ("enter", "esc", "up", "down",
  // "left", "right", "sound", "erase"), or none.
  page.keyFor = (role) => page.offered().keys[role] || null;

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
    if (page.offered().name !== null) page.followName();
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
      show(button, page.keyFor(button.dataset.key) !== null);
    }
    show(document.getElementById("keyboard"), page.offered().tap === "name");
    // The screen's keys changed the controls' height, and with it the room.
    if (changed) page.fit();
  }

  // The game's own sound flag is the truth: the switch shows what the game
  // screen says, in the game's words, and sends the game's key.
  let soundShown = null;
  function showSound() {
    const sound = page.offered().sound;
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
  const awakeRefused = ["Selain ei pidä näyttöä päällä pelin aikana: se voi himmetä kesken pelin.",
                        "The browser does not keep the screen on during a game: it may dim in the middle of one."];
  function keepAwake(wanted) {
    page.keepAwake(wanted, awakeRefused);
  }
})();
