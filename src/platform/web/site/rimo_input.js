// Keys, touch and the device keyboard: each becomes a keystroke handed to
// the game once, and wakes it.
"use strict";

(() => {
  const page = RimoPage;
  const stage = document.getElementById("stage");
  const picture = document.getElementById("picture");
  const typing = document.getElementById("typing");

  function modifiers(event) {
    return (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.altKey ? 4 : 0) |
           (event.getModifierState && event.getModifierState("AltGraph") ? 8 : 0);
  }

  // Browser shortcuts with Ctrl, the F-keys and the system key stay the
  // browser's; they still reach the game.
  function keepsBrowserAction(event) {
    return event.ctrlKey || event.metaKey || /^F\d+$/.test(event.code);
  }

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
    if (!page.ready) return;
    // A phone's keyboard may leave `code` empty for its named keys.
    const code = event.code || event.key;
    const given = page.withTexts([code, event.key],
                            ([codeText, keyText]) =>
                                Module._rimoKeyDown(codeText, keyText, modifiers(event)));
    if (given === 2) {
      event.preventDefault();
      page.toggleFullScreen();
    } else if (given === 1) {
      if (!keepsBrowserAction(event)) event.preventDefault();
      page.wakeGame();
    }
  }

  function press(character, scan) {
    if (!page.ready) return;
    Module._rimoPressKey(character, scan);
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
    for (let i = same; i < before.length; ++i) press(8, 0);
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

  // On the picture a touch is the key the screen asks for, at once on
  // pointerdown: the halves are the arrows in a game, any key on the intro,
  // Enter on the list, a new run after the end; on the name screen it opens
  // the device keyboard.
  function onPointerDown(event) {
    if (event.button > 0) return;
    page.startSound();
    event.preventDefault();
    if (page.phase === "name") {
      typing.focus({ preventScroll: true });
      return;
    }
    page.focusPicture();
    if (page.phase === "ended") page.playAgain();
    else if (page.phase === "game") {
      const box = stage.getBoundingClientRect();
      press(0, event.clientX < box.left + box.width / 2 ? 75 : 77);
    } else if (page.phase === "intro" || page.phase === "list" || page.phase === "failure") press(13, 0);
  }

  function setUpTouch() {
    stage.addEventListener("pointerdown", onPointerDown);
    // A browser opens the device keyboard only for a tap that ends on it.
    stage.addEventListener("pointerup", () => {
      if (page.phase === "name") typing.focus({ preventScroll: true });
    });
    stage.addEventListener("contextmenu", (event) => event.preventDefault());
    const coarse = window.matchMedia && window.matchMedia("(pointer: coarse)").matches;
    const keys = document.getElementById("keys");
    keys.hidden = !coarse && !("ontouchstart" in window);
    for (const button of keys.querySelectorAll("button[data-character]")) {
      button.addEventListener("pointerdown", (event) => {
        event.preventDefault();
        page.startSound();
        press(Number(button.dataset.character), Number(button.dataset.scan));
      });
      // A keyboard's Enter or Space on the focused button.
      button.addEventListener("click", (event) => {
        if (event.detail === 0) press(Number(button.dataset.character), Number(button.dataset.scan));
      });
    }
    document.getElementById("keyboard").addEventListener("click", () => typing.focus());
  }

  page.press = press;
  document.addEventListener("keydown", onKeyDown);
  // The sound switch is the game's Space.
  document.getElementById("sound").addEventListener("click", () => {
    page.startSound();
    press(32, 0);
  });
  setUpTouch();
  setUpTyping();
})();
