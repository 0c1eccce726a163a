// The page around the game, in scripts by concern, each adding its part to
// RimoPage: this one (what they share, the class's board too: start-up,
// keys handed to the program, the screen kept awake), rimo_picture.js (the picture and its
// layout), rimo_screen.js (what the game says the screen is), rimo_waits.js
// (the game's sleeps), rimo_input.js (keys, touch, the device keyboard),
// rimo_audio.js (sound), rimo_storage.js (the score files, the save lock,
// other tabs), rimo_notice.js (what the page says in words), rimo_class.js
// (a class's shared folder) and rimo_start.js (start-up), loaded in that
// order. The game (the edition's .js and .wasm) calls in through RimoPage;
// the page calls the game's exported functions.
"use strict";

var Module = { noExitRuntime: true };

const RimoPage = {
  // The files read for the game, and those it stages for the next commit.
  loaded: [],
  staged: [],
  edition: document.documentElement.dataset.edition,
  // The game's picture, as its canvas was made for it.
  width: document.getElementById("screen").width,
  height: document.getElementById("screen").height,
  // The game's runtime is up and a run is going.
  ready: false,
  // The run has ended; the page offers the next.
  ended: false,
  // The screen shown, as the game's description names it ("none" before
  // the first), or "ended" once the run has ended.
  phase: "none",
  rowsOut: 0,  // two ints in the game's memory
};
// The edition's own, as its settings name it (written into the page).
RimoPage.scoreFileName = document.documentElement.dataset.scoreFile;

(() => {
  const page = RimoPage;
  const picture = document.getElementById("picture");

  page.focusPicture = () => picture.focus({ preventScroll: true });

  // The texts as NUL-ended UTF-8 in the game's memory while `use` runs.
  // (Emscripten's ccall would hand back a promise while the game sleeps.)
  page.withTexts = (texts, use) => {
    const encoded = texts.map((text) => new TextEncoder().encode(text + "\0"));
    const pointers = encoded.map((bytes) => {
      const pointer = Module._malloc(bytes.length);
      Module.HEAPU8.set(bytes, pointer);
      return pointer;
    });
    try {
      return use(pointers);
    } finally {
      pointers.forEach((pointer) => Module._free(pointer));
    }
  };

  // The bytes in the game's memory while `use` runs, with their length.
  page.withBytes = (bytes, use) => {
    const pointer = Module._malloc(Math.max(bytes.length, 1));
    try {
      Module.HEAPU8.set(bytes, pointer);
      return use(pointer, bytes.length);
    } finally {
      Module._free(pointer);
    }
  };

  // Loads the program's script (`script`, the edition's or the board's) and
  // registers the worker that keeps the site offline. `says` has the
  // page's words for a program that stopped (`stopped(what)`), one that did
  // not load (`notLoaded(src)`) and a site the browser did not keep
  // (`notKept`), each [Finnish, English].
  page.startProgram = (script, says) => {
    Module.onRuntimeInitialized = () => {
      page.rowsOut = Module._malloc(8);
      page.ready = true;
    };
    // The program's code failed to load or stopped: said over the picture,
    // not left as a black one.
    Module.onAbort = (what) => {
      page.ready = false;
      page.sayOverPicture(...says.stopped(what));
    };
    const element = document.createElement("script");
    element.src = script;
    element.async = true;
    element.onerror = () => page.sayOverPicture(...says.notLoaded(element.src));
    document.body.appendChild(element);
    if ("serviceWorker" in navigator) {
      navigator.serviceWorker.register("rimo_sw.js").catch(() => page.say(...says.notKept));
    }
  };

  // Modifier bits as rimoKeyDown reads them: Shift 1, Ctrl 2, Alt 4, AltGr 8.
  function modifiers(event) {
    return (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.altKey ? 4 : 0) |
           (event.getModifierState && event.getModifierState("AltGraph") ? 8 : 0);
  }

  // Browser shortcuts with Ctrl, the F-keys and the system key stay the
  // browser's; they still reach the program.
  page.keepsBrowserAction = (event) => event.ctrlKey || event.metaKey || /^F\d+$/.test(event.code);

  // A key pressed, handed to the program once as the PC keyboard would give
  // it: 1 when it took a keystroke (the program woken), 2 for the full
  // screen switch (switched), 0 when the key gives nothing.
  page.giveKey = (event) => {
    if (!page.ready) return 0;
    // A phone's keyboard may leave `code` empty for its named keys.
    const code = event.code || event.key;
    const given = page.withTexts([code, event.key],
                                 ([codeText, keyText]) => Module._rimoKeyDown(codeText, keyText, modifiers(event)));
    if (given === 2) {
      event.preventDefault();
      page.toggleFullScreen();
    } else if (given === 1) {
      if (!page.keepsBrowserAction(event)) event.preventDefault();
      page.wakeGame();
    }
    return given;
  };

  // The screen kept awake while a page wants it and is in sight, where the
  // browser lets it. A lock the browser let go (the page hidden) or refused
  // is asked for again when the page is next in sight.
  let wakeWanted = false;
  let wakeLock = null;  // the lock asked for, as a promise
  let wakeRefused = null;  // the page's words for a refusal, if it says one

  function askToStayAwake() {
    if (!wakeWanted || wakeLock || !navigator.wakeLock || document.visibilityState !== "visible") return;
    const asked = navigator.wakeLock.request("screen").then((lock) => {
      lock.addEventListener("release", () => { if (wakeLock === asked) wakeLock = null; });
      return lock;
    }, () => {
      if (wakeLock === asked) wakeLock = null;
      if (wakeRefused) page.say(...wakeRefused);
      return null;
    });
    wakeLock = asked;
  }

  page.keepAwake = (wanted, refused = null) => {
    wakeWanted = wanted;
    wakeRefused = refused;
    if (wanted) {
      askToStayAwake();
      return;
    }
    const held = wakeLock;
    wakeLock = null;
    // A lock refused has been said already; one that will not let go is
    // the browser's to end with the page.
    if (held) {
      held.then((lock) => lock && lock.release()).catch(() =>
        page.say("Selain ei päästänyt näyttöä himmenemään.", "The browser did not let the screen dim."));
    }
  };
  document.addEventListener("visibilitychange", askToStayAwake);
})();
