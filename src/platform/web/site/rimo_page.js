// The page around the game, in scripts by concern, each adding its part to
// RimoPage: this one (what they share), rimo_picture.js (the picture and its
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
})();
