// The page around the class's board (board.html?edition=rimo|vukerimo):
// the picture the game's list screen draws, scaled sharply to the room; the
// keys, taps and wheel that page it by hand; full screen; and the English
// line under the picture. The board's program (board.js, board.wasm) calls
// in here through RimoPage (the platform's calls) and RimoBoard. Nothing
// runs while the board rests: a picture is painted once when it changes.
"use strict";

var Module = { noExitRuntime: true };

const RimoBoard = (() => {
  const board = {};
  const edition = new URLSearchParams(location.search).get("edition");
  board.edition = edition === "rimo" ? "rimo" : "vukerimo";
  const statusLine = document.getElementById("status");

  // "12:34:56" of hundredths since midnight.
  function clockText(hundredths) {
    const seconds = Math.floor(hundredths / 100);
    const two = (n) => String(n).padStart(2, "0");
    return `${two(Math.floor(seconds / 3600))}:${two(Math.floor(seconds / 60) % 60)}:${two(seconds % 60)}`;
  }

  // The last status the board told, for the tests and for a look from outside.
  board.last = null;
  board.status = (status) => {
    board.last = status;
    let text = "";
    if (!status.hasFolder) {
      text = "No class folder: config.json beside the pages could not be read or names none.";
    } else if (!status.readable) {
      text = "The class folder cannot be read just now" +
             (status.readAt === null ? "." : `: this is the list as read at ${clockText(status.readAt)}.`);
    }
    statusLine.textContent = text;
    document.body.classList.toggle("unreadable", !status.readable);
    document.dispatchEvent(new CustomEvent("rimo-board-status", { detail: status }));
  };
  return board;
})();

const RimoPage = (() => {
  const page = {};
  const width = 640;
  const height = 480;
  const stage = document.getElementById("stage");
  const bar = document.getElementById("bar");
  const picture = document.getElementById("picture");
  const pictureContext = picture.getContext("2d", { alpha: false });
  const screen = document.getElementById("screen");
  const context = screen.getContext("2d", { alpha: false });
  let rowsOut = 0;
  let frameRequested = false;
  let waker = null;
  let restTimer = null;

  // --- Picture ---------------------------------------------------------

  // At a whole factor every game pixel is that many device pixels; between
  // factors the picture drawn at the factor above is shrunk smoothly, so
  // that only the edges between game pixels blend.
  const prescaled = document.createElement("canvas");
  const prescaledContext = prescaled.getContext("2d", { alpha: false });
  let prescale = 0;
  let whole = 0;

  function fit() {
    const ratio = window.devicePixelRatio || 1;
    const roomX = Math.floor(stage.clientWidth * ratio);
    const roomY = Math.floor(stage.clientHeight * ratio);
    const scale = Math.max(Math.min(roomX / width, roomY / height), 1 / 8);
    whole = scale >= 1 && Math.floor(scale) >= scale * 0.97 ? Math.floor(scale) : 0;
    const sizeX = whole ? width * whole : Math.floor(width * scale);
    const sizeY = whole ? height * whole : Math.floor(height * scale);
    picture.style.width = sizeX / ratio + "px";
    picture.style.height = sizeY / ratio + "px";
    picture.style.left = Math.floor((roomX - sizeX) / 2) / ratio + "px";
    picture.style.top = Math.floor((roomY - sizeY) / 2) / ratio + "px";
    picture.dataset.scale = scale.toFixed(4);
    prescale = Math.max(1, Math.ceil(scale));
    prescaled.width = width * prescale;
    prescaled.height = height * prescale;
    prescaledContext.imageSmoothingEnabled = false;
    picture.width = sizeX;
    picture.height = sizeY;
    drawPicture();
  }

  function drawPicture() {
    prescaledContext.drawImage(screen, 0, 0, width * prescale, height * prescale);
    pictureContext.imageSmoothingEnabled = whole === 0;
    pictureContext.imageSmoothingQuality = "low";
    pictureContext.drawImage(prescaled, 0, 0, picture.width, picture.height);
  }

  page.showPicture = () => fit();

  function paint() {
    frameRequested = false;
    const rgba = Module._rimoTakeChangedRows(rowsOut);
    const first = Module.HEAP32[rowsOut >> 2];
    const last = Module.HEAP32[(rowsOut >> 2) + 1];
    if (!rgba || first > last) return;
    const bytes = new Uint8ClampedArray(Module.HEAPU8.buffer, rgba + first * width * 4,
                                        (last - first + 1) * width * 4);
    context.putImageData(new ImageData(bytes, width, last - first + 1), 0, first);
    drawPicture();
    speak();
  }

  page.rowsChanged = () => {
    if (frameRequested) return;
    frameRequested = true;
    requestAnimationFrame(paint);
  };

  // What a screen reader says: the list as the screen shows it.
  const spoken = document.getElementById("spoken");
  function speak() {
    const rows = [];
    for (let row = 1; row <= 30; ++row) rows.push(Module.UTF8ToString(Module._rimoTextRow(row)).trim());
    const text = rows.filter(Boolean).join("\n");
    if (spoken.textContent !== text) spoken.textContent = text;
  }

  // --- Waits -----------------------------------------------------------

  // The board sleeps until its next look, page or key.
  page.rest = (ms, wake) => {
    waker = wake;
    if (ms !== Infinity) restTimer = setTimeout(wakeBoard, Math.ceil(ms));
  };
  page.sleepUntil = (deadlineMs, wake) => setTimeout(wake, Math.max(0, deadlineMs - performance.now()));

  function wakeBoard() {
    clearTimeout(restTimer);
    restTimer = null;
    const wake = waker;
    waker = null;
    if (wake) wake();
  }

  // The board plays no sound.
  page.setSoundActive = () => {};
  page.expectSound = () => {};

  // --- Keys, taps, the wheel --------------------------------------------

  const scanUp = 72;
  const scanDown = 80;
  const scanPageUp = 73;
  const scanPageDown = 81;

  function press(scan) {
    if (!rowsOut) return;
    Module._rimoPressKey(0, scan);
    wakeBoard();
  }

  function toggleFullScreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else document.documentElement.requestFullscreen().catch(() => {});
  }

  // The texts as NUL-ended UTF-8 in the program's memory while `use` runs.
  function withTexts(texts, use) {
    const pointers = texts.map((text) => {
      const bytes = new TextEncoder().encode(text + "\0");
      const pointer = Module._malloc(bytes.length);
      Module.HEAPU8.set(bytes, pointer);
      return pointer;
    });
    try {
      return use(pointers);
    } finally {
      pointers.forEach((pointer) => Module._free(pointer));
    }
  }

  function onKeyDown(event) {
    if (event.code === "KeyF" && !event.ctrlKey && !event.altKey && !event.metaKey) {
      event.preventDefault();
      toggleFullScreen();
      return;
    }
    if (!rowsOut || event.ctrlKey || event.metaKey || /^F\d+$/.test(event.code)) return;
    if (event.target instanceof HTMLButtonElement && (event.key === "Enter" || event.key === " ")) return;
    const modifiers = (event.shiftKey ? 1 : 0) | (event.altKey ? 4 : 0);
    const outcome = withTexts([event.code, event.key],
                              ([code, key]) => Module._rimoKeyDown(code, key, modifiers));
    if (outcome === 2) toggleFullScreen();
    if (outcome !== 0) {
      event.preventDefault();
      wakeBoard();
    }
  }

  // A tap on the upper half of the picture is Page Up, on the lower half
  // Page Down; the wheel scrolls a row a notch.
  function onPointerDown(event) {
    if (event.button !== 0) return;
    const box = picture.getBoundingClientRect();
    press(event.clientY < box.top + box.height / 2 ? scanPageUp : scanPageDown);
  }

  let wheelRest = 0;
  function onWheel(event) {
    event.preventDefault();
    const pixels = event.deltaMode === 0 ? event.deltaY : event.deltaY * 40;
    wheelRest += pixels;
    while (Math.abs(wheelRest) >= 40) {
      press(wheelRest > 0 ? scanDown : scanUp);
      wheelRest -= Math.sign(wheelRest) * 40;
    }
  }

  // --- Start-up --------------------------------------------------------

  document.addEventListener("keydown", onKeyDown);
  stage.addEventListener("pointerdown", onPointerDown);
  stage.addEventListener("wheel", onWheel, { passive: false });
  window.addEventListener("resize", fit);
  document.addEventListener("fullscreenchange", () => {
    bar.hidden = Boolean(document.fullscreenElement);
    fit();
  });
  document.getElementById("fullscreen").addEventListener("click", toggleFullScreen);
  Module.onRuntimeInitialized = () => { rowsOut = Module._malloc(8); };
  const script = document.createElement("script");
  script.src = "board.js";
  script.async = true;
  document.body.appendChild(script);
  if ("serviceWorker" in navigator) navigator.serviceWorker.register("rimo_sw.js").catch(() => {});
  fit();
  picture.focus({ preventScroll: true });
  return page;
})();
