// Keys, touch and the device keyboard: each becomes a keystroke handed to
// the game once, and wakes it.
"use strict";

(() => {
  const page = RimoPage;
  const stage = document.getElementById("stage");
  const picture = document.getElementById("picture");
  const typing = document.getElementById("typing");

  // The page's own controls take their keys (a focused button's Enter is
  // the button's); the picture, the name field and the page itself give
  // theirs to the game, except Tab away from anything but the picture.
  function keysGoToGame(event) {
    const focused = document.activeElement;
    if (focused === picture || focused === typing) return true;
    if (focused && focused !== document.body && focused !== document.documentElement) return false;
    return event.key !== "Tab";
  }

  const plainKey = (event) => !event.ctrlKey && !event.altKey && !event.metaKey && !event.shiftKey;

  // F6 moves between the picture and the page's controls, as it moves
  // between a browser's panes; the game has no use for it but "any key".
  function movesFocus(event) {
    if (event.key !== "F6" || !plainKey(event)) return false;
    if (document.activeElement === picture || document.activeElement === typing) {
      const first = [...document.querySelectorAll("#controls button, #controls input, #controls a")]
                        .find((control) => !control.disabled && control.offsetParent !== null);
      if (first) first.focus();
    } else {
      page.focusPicture();
    }
    return true;
  }

  function onKeyDown(event) {
    page.startSound();
    if (movesFocus(event)) {
      event.preventDefault();
      return;
    }
    if (!keysGoToGame(event)) return;
    if (page.ended) {
      if (event.key === "Enter" && plainKey(event)) {
        event.preventDefault();
        page.playAgain();
      }
      return;
    }
    page.giveKey(event);
  }

  // The key the screen offers in `role`; nothing where it offers none.
  function press(role) {
    const key = page.keyFor(role);
    if (!page.ready || !key) return;
    Module._rimoPressKey(key[0], key[1]);
    page.wakeGame();
  }

  function typeText(text) {
    if (!page.ready || !text) return;
    page.withTexts([text], ([utf8]) => Module._rimoTypeText(utf8));
    page.wakeGame();
  }

  // The name field holds the name the screen shows. Whatever a keyboard or
  // an input method does to it (a letter, a composition committed, an
  // autocorrected word, a deletion) is what the name should become: the
  // game is given Backspaces back to the common beginning and then the new
  // characters, once. A composition in progress gives nothing until it ends.
  let typed = null;  // the field's text the game has been given
  let composing = false;

  function commitField() {
    if (composing) return;
    const before = [...(typed === null ? page.nameOnScreen() : typed)];
    const after = [...typing.value];
    let same = 0;
    while (same < before.length && same < after.length && before[same] === after[same]) ++same;
    for (let i = same; i < before.length; ++i) press("erase");
    typeText(after.slice(same).join(""));
    typed = typing.value;
  }

  // The screen is the truth: the field follows the name it shows (a refused
  // character leaves the field too), except while a composition is open.
  let nameShown = null;
  page.nameEntryBegins = () => {
    typed = null;
    nameShown = null;
  };
  page.followName = () => {
    const name = page.nameOnScreen();
    if (name === nameShown || composing) return;
    nameShown = name;
    typing.value = name;
    typed = name;
  };

  function setUpTyping() {
    typing.addEventListener("compositionstart", () => { composing = true; });
    typing.addEventListener("compositionend", () => {
      composing = false;
      commitField();
    });
    typing.addEventListener("input", (event) => {
      if (event.isComposing || event.inputType === "insertCompositionText") return;
      commitField();
    });
    typing.addEventListener("focus", () => {
      typing.value = page.nameOnScreen();
      typed = typing.value;
    });
  }

  // On the picture a touch is what the screen says a tap gives, at once on
  // pointerdown: the halves are the left and right keys, or its Enter, or
  // the name field (the device keyboard); after the end, a new run.
  const opensName = () => page.offered().tap === "name";
  function onPointerDown(event) {
    if (event.button > 0) return;
    page.startSound();
    event.preventDefault();
    if (opensName()) {
      typing.focus({ preventScroll: true });
      return;
    }
    page.focusPicture();
    if (page.ended) page.playAgain();
    else if (page.offered().tap === "halves") {
      const box = stage.getBoundingClientRect();
      press(event.clientX < box.left + box.width / 2 ? "left" : "right");
    } else if (page.offered().tap === "enter") press("enter");
  }

  function setUpTouch() {
    stage.addEventListener("pointerdown", onPointerDown);
    // A browser opens the device keyboard only for a tap that ends on it.
    stage.addEventListener("pointerup", () => {
      if (opensName()) typing.focus({ preventScroll: true });
    });
    stage.addEventListener("contextmenu", (event) => event.preventDefault());
    const coarse = window.matchMedia && window.matchMedia("(pointer: coarse)").matches;
    const keys = document.getElementById("keys");
    keys.hidden = !coarse && !("ontouchstart" in window);
    for (const button of keys.querySelectorAll("button[data-key]")) {
      button.addEventListener("pointerdown", (event) => {
        event.preventDefault();
        page.startSound();
        press(button.dataset.key);
      });
      // A keyboard's Enter or Space on the focused button.
      button.addEventListener("click", (event) => {
        if (event.detail === 0) press(button.dataset.key);
      });
    }
    document.getElementById("keyboard").addEventListener("click", () => typing.focus());
  }

  page.press = press;
  document.addEventListener("keydown", onKeyDown);
  // The sound switch is the game's Space.
  document.getElementById("sound").addEventListener("click", () => {
    page.startSound();
    press("sound");
  });
  setUpTouch();
  setUpTyping();
})();
