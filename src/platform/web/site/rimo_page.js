// The page around the game: the picture scaled to the device's pixels, keys,
// touch and the device keyboard's text, what the screen says for a screen
// reader, sound, the score files in IndexedDB, and a new run after the end.
// The game (the edition's .js and .wasm) calls in here through RimoPage; the
// page calls the game's exported functions.
"use strict";

var Module = { noExitRuntime: true };

const RimoPage = (() => {
  const page = { loaded: [], staged: [] };
  const edition = document.documentElement.dataset.edition;
  const scoreFileName = edition + ".dat";
  const width = 640;
  const height = 480;
  const databaseName = "rimo";
  const storeName = "files";
  const saveLockName = "rimo-save";

  const stage = document.getElementById("stage");
  const controls = document.getElementById("controls");
  const picture = document.getElementById("picture");
  // Desynchronized: the picture goes to the screen without waiting for the
  // page's compositing, which a reaction game wants, and costs the page's
  // thread far less per changed frame. Browsers without it ignore the hint.
  const pictureContext = picture.getContext("2d", { alpha: false, desynchronized: true });
  const screen = document.getElementById("screen");
  const context = screen.getContext("2d", { alpha: false });
  const statusLine = document.getElementById("status");
  const typing = document.getElementById("typing");
  let ready = false;
  let ended = false;
  let rowsOut = 0;  // two ints in the game's memory
  let frameRequested = false;
  let waker = null;
  let restTimer = null;

  // --- Picture ---------------------------------------------------------

  // The picture is drawn at a whole factor (`prescale`) and shown at the
  // largest size that fits the room in device pixels, its canvas exactly
  // that many pixels. When a whole factor fills (nearly) the room every game
  // pixel is exactly that many device pixels; between factors the picture at
  // the factor above is shrunk with bilinear smoothing, so that only the
  // edges between game pixels blend ("sharp bilinear"), never the uneven
  // strokes of nearest neighbour at a fraction.
  const prescaled = document.createElement("canvas");
  const prescaledContext = prescaled.getContext("2d", { alpha: false });
  let prescale = 0;
  let shownX = 0;
  let shownY = 0;
  let whole = 0;

  function layOut() {
    const wide = window.innerWidth * 3 > window.innerHeight * 4;
    document.body.classList.toggle("side", wide);
    document.body.classList.toggle("below", !wide);
  }

  // On a tall window the picture sits at the top with the controls right
  // under it, the room left over below them (on a phone, nearer the thumbs
  // than a band of black between picture and buttons would be); its room is
  // the window's height less the controls'.
  function fit() {
    const full = Boolean(document.fullscreenElement);
    if (!full) layOut();
    const atTop = !full && document.body.classList.contains("below");
    const ratio = window.devicePixelRatio || 1;
    const roomX = Math.floor(stage.clientWidth * ratio);
    const roomY = Math.floor((atTop ? Math.max(0, window.innerHeight - controls.offsetHeight)
                                    : stage.clientHeight) * ratio);
    const scale = Math.max(Math.min(roomX / width, roomY / height), 1 / 8);
    const factor = Math.max(1, Math.ceil(scale));
    // A whole factor that leaves only a sliver of the room unused is worth
    // more than the sliver.
    whole = scale >= 1 && Math.floor(scale) >= scale * 0.97 ? Math.floor(scale) : 0;
    const sizeX = whole ? width * whole : onLayoutGrid(Math.floor(width * scale), ratio);
    const sizeY = whole ? height * whole : onLayoutGrid(Math.floor(height * scale), ratio);
    picture.style.width = sizeX / ratio + "px";
    picture.style.height = sizeY / ratio + "px";
    picture.style.left = onLayoutGrid(Math.floor((roomX - sizeX) / 2), ratio) / ratio + "px";
    picture.style.top = atTop ? "0px" : onLayoutGrid(Math.floor((roomY - sizeY) / 2), ratio) / ratio + "px";
    stage.style.flex = atTop ? `0 0 ${sizeY / ratio}px` : "";
    picture.dataset.scale = scale.toFixed(4);
    if (factor !== prescale || sizeX !== shownX || sizeY !== shownY) {
      prescale = factor;
      shownX = sizeX;
      shownY = sizeY;
      prescaled.width = width * factor;
      prescaled.height = height * factor;
      picture.width = sizeX;
      picture.height = sizeY;
      prescaledContext.imageSmoothingEnabled = false;
      drawPicture(0, height - 1);
    }
    watchPixelRatio(ratio);
  }

  // The largest count of device pixels up to `pixels` that is a whole
  // number of the layout's 1/64 CSS pixels: a canvas placed and sized off
  // that grid is resampled once more by the browser.
  function onLayoutGrid(pixels, ratio) {
    for (let d = pixels; d > Math.max(0, pixels - 256); --d) {
      const units = (d / ratio) * 64;
      if (Math.abs(units - Math.round(units)) < 1e-6) return d;
    }
    return pixels;
  }

  // A change of the device pixel ratio (a zoom, another monitor) fits anew.
  let ratioQuery = null;
  function watchPixelRatio(ratio) {
    if (!window.matchMedia || (ratioQuery && ratioQuery.ratio === ratio)) return;
    if (ratioQuery) ratioQuery.list.removeEventListener("change", fit);
    ratioQuery = { ratio, list: window.matchMedia(`(resolution: ${ratio}dppx)`) };
    ratioQuery.list.addEventListener("change", fit);
  }

  // Game rows first..last anew: at the whole factor, then shrunk into the
  // shown canvas, a game row of margin on each side so that the blended
  // edges at the band's ends come out as in a drawing of the whole picture.
  function drawPicture(first, last) {
    const rows = last - first + 1;
    prescaledContext.drawImage(screen, 0, first, width, rows, 0, first * prescale,
                               width * prescale, rows * prescale);
    const from = Math.max(0, first - 1);
    const to = Math.min(height - 1, last + 1);
    const perRow = shownY / height;
    pictureContext.save();
    pictureContext.beginPath();
    const top = Math.floor(first * perRow) - 1;
    pictureContext.rect(0, top, shownX, Math.ceil((last + 1) * perRow) + 1 - top);
    pictureContext.clip();
    pictureContext.imageSmoothingEnabled = whole === 0;
    pictureContext.imageSmoothingQuality = "low";
    pictureContext.drawImage(prescaled, 0, from * prescale, width * prescale, (to - from + 1) * prescale,
                             0, from * perRow, shownX, (to - from + 1) * perRow);
    pictureContext.restore();
  }

  page.showPicture = () => fit();

  // Only the rows that changed since the last animation frame are uploaded.
  function paint() {
    frameRequested = false;
    const rgba = Module._rimoTakeChangedRows(rowsOut);
    const first = Module.HEAP32[rowsOut >> 2];
    const last = Module.HEAP32[(rowsOut >> 2) + 1];
    if (!rgba || first > last) return;
    const start = rgba + first * width * 4;
    const bytes = new Uint8ClampedArray(Module.HEAPU8.buffer, start, (last - first + 1) * width * 4);
    context.putImageData(new ImageData(bytes, width, last - first + 1), 0, first);
    drawPicture(first, last);
    readRows(Math.floor(first / 16) + 1, Math.floor(last / 16) + 1);
  }

  page.rowsChanged = () => {
    if (frameRequested) return;
    frameRequested = true;
    requestAnimationFrame(paint);
  };

  function toggleFullScreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (stage.requestFullscreen) stage.requestFullscreen().catch(() => {});
  }

  // --- What the screen says --------------------------------------------

  // The rows of the screen as text, read back from the picture: the page
  // learns from them which keys the screen asks for, the sound state to
  // show, and what a screen reader should say.
  const rows = new Array(31).fill("");
  let phase = "start";
  const spoken = document.getElementById("spoken");

  function readRows(firstRow, lastRow) {
    for (let row = firstRow; row <= lastRow; ++row) {
      rows[row] = Module.UTF8ToString(Module._rimoTextRow(row));
    }
    follow();
  }

  function phaseOfScreen() {
    if (ended) return "ended";
    if (rows.some((row) => row.includes("Hit any key to return to system"))) return "failure";
    if (rows[23].startsWith(" Jatka painamalla")) return "intro";
    if (rows[2].includes("Parhaat tulokset")) return "list";
    if (rows[14].startsWith("              Anna nimesi:")) return "name";
    if (rows[8].startsWith("   Aikaa jäljellä:")) return "game";
    return "start";
  }

  // The name as the screen shows it: from column 28 to the underscore.
  function nameOnScreen() {
    const row = rows[14];
    const end = row.lastIndexOf("_");
    return end >= 27 ? row.slice(27, end) : "";
  }

  const trimmed = (from, to) => rows.slice(from, to + 1).map((row) => row.trim()).filter(Boolean);

  // What a sighted player reads at this moment; the countdown and the score
  // of a running game are left out, or every second would be announced.
  function spokenText() {
    switch (phase) {
      case "intro": return trimmed(1, 23).join("\n");
      case "game": return [...trimmed(2, 4), rows[8].slice(59).trim()].join("\n");
      case "name": return [rows[12].trim(), "Anna nimesi: " + nameOnScreen()].join("\n");
      case "list": return trimmed(2, 29).join("\n");
      case "failure": return trimmed(1, 30).join("\n");
      case "ended": return document.getElementById("notice-text").textContent;
      default: return "";
    }
  }

  function follow() {
    const was = phase;
    phase = phaseOfScreen();
    if (phase !== was) phaseChanged(was);
    showSound();
    if (phase === "name") followName();
    const text = spokenText();
    if (spoken.textContent !== text) spoken.textContent = text;
  }

  function phaseChanged(was) {
    for (const button of document.querySelectorAll("#keys button[data-phases]")) {
      button.hidden = !button.dataset.phases.split(" ").includes(phase);
    }
    // The device keyboard is up only for the name.
    if (was === "name" && document.activeElement === typing) {
      typing.blur();
      focusPicture();
    }
    if (phase === "name") {
      typed = null;
      nameShown = null;
    }
    keepAwake(phase === "game");
    // The screen's keys changed the controls' height, and with it the room.
    fit();
  }

  // The game's own sound flag is the truth: the switch shows what the game
  // screen says and is a Space for the game.
  const soundButton = document.getElementById("sound");
  function showSound() {
    const state = rows[8].slice(59).trim();
    soundButton.disabled = phase !== "game";
    if (phase !== "game" || !state.startsWith("Äänet")) return;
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
    if (document.visibilityState === "visible" && phase === "game") {
      wakeLock = null;
      keepAwake(true);
    }
  });

  // --- Waits -----------------------------------------------------------

  // Timers set from a timer's callback are held back to 4 ms once nested
  // five deep, and the game sets its next timer from the callback that woke
  // it. A poll's rest may take that long (the game's clock moves in
  // hundredths), but a tone queued behind another must not miss its step:
  // that wait starts from a message, which unnests its timer, and a message
  // takes it from the timer's early wake-up to the moment itself.
  const wakeChannel = new MessageChannel();
  let messageWake = null;
  wakeChannel.port1.onmessage = () => {
    const wake = messageWake;
    messageWake = null;
    if (wake) wake();
  };
  function viaMessage(wake) {
    messageWake = wake;
    wakeChannel.port2.postMessage(0);
  }

  const timerLeadMs = 2;
  function sleepUntil(deadlineMs, wake) {
    const leftMs = deadlineMs - performance.now();
    if (leftMs > timerLeadMs) {
      setTimeout(() => viaMessage(() => sleepUntil(deadlineMs, wake)), leftMs - timerLeadMs);
    } else {
      viaMessage(leftMs <= 0 ? wake : () => sleepUntil(deadlineMs, wake));
    }
  }
  page.sleepUntil = (deadlineMs, wake) => viaMessage(() => sleepUntil(deadlineMs, wake));

  // The game sleeps until `ms` have passed or a keystroke arrives. A timer
  // drops the fraction of a millisecond; one that woke the game before its
  // countdown changes would cost a second wake-up, held back to 4 ms.
  page.rest = (ms, wake) => {
    waker = wake;
    if (ms !== Infinity) restTimer = setTimeout(wakeGame, Math.ceil(ms));
  };

  function wakeGame() {
    clearTimeout(restTimer);
    restTimer = null;
    const wake = waker;
    waker = null;
    if (wake) wake();
  }

  // --- Keys ------------------------------------------------------------

  // The texts as NUL-ended UTF-8 in the game's memory while `use` runs.
  // (Emscripten's ccall would hand back a promise while the game sleeps.)
  function withTexts(texts, use) {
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
  }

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
      focusPicture();
    }
    return true;
  }

  function onKeyDown(event) {
    startSound();
    if (movesFocus(event)) {
      event.preventDefault();
      return;
    }
    if (!keysGoToGame(event)) return;
    if (ended) {
      if (event.key === "Enter" && plainKey(event)) {
        event.preventDefault();
        playAgain();
      }
      return;
    }
    if (!ready) return;
    // A phone's keyboard may leave `code` empty for its named keys.
    const code = event.code || event.key;
    const given = withTexts([code, event.key],
                            ([codeText, keyText]) =>
                                Module._rimoKeyDown(codeText, keyText, modifiers(event)));
    if (given === 2) {
      event.preventDefault();
      toggleFullScreen();
    } else if (given === 1) {
      if (!keepsBrowserAction(event)) event.preventDefault();
      wakeGame();
    }
  }

  function press(character, scan) {
    if (!ready) return;
    Module._rimoPressKey(character, scan);
    wakeGame();
  }

  function typeText(text) {
    if (!ready || !text) return;
    withTexts([text], ([utf8]) => Module._rimoTypeText(utf8));
    wakeGame();
  }

  // --- The device keyboard and input methods ---------------------------

  // The name field holds the name the screen shows. Whatever a keyboard or
  // an input method does to it (a letter, a composition committed, an
  // autocorrected word, a deletion) is what the name should become: the
  // game is given Backspaces back to the common beginning and then the new
  // characters, once. A composition in progress gives nothing until it ends.
  let typed = null;  // the field's text the game has been given
  let composing = false;

  function commitField() {
    if (composing) return;
    const before = [...(typed === null ? nameOnScreen() : typed)];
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
  function followName() {
    const name = nameOnScreen();
    if (name === nameShown || composing) return;
    nameShown = name;
    typing.value = name;
    typed = name;
  }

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
      typing.value = nameOnScreen();
      typed = typing.value;
    });
  }

  // --- Touch and pointer -----------------------------------------------

  // On the picture a touch is the key the screen asks for, at once on
  // pointerdown: the halves are the arrows in a game, any key on the intro,
  // Enter on the list, a new run after the end; on the name screen it opens
  // the device keyboard.
  function onPointerDown(event) {
    if (event.button > 0) return;
    startSound();
    event.preventDefault();
    if (phase === "name") {
      typing.focus({ preventScroll: true });
      return;
    }
    focusPicture();
    if (phase === "ended") playAgain();
    else if (phase === "game") {
      const box = stage.getBoundingClientRect();
      press(0, event.clientX < box.left + box.width / 2 ? 75 : 77);
    } else if (phase === "intro" || phase === "list" || phase === "failure") press(13, 0);
  }

  function setUpTouch() {
    stage.addEventListener("pointerdown", onPointerDown);
    // A browser opens the device keyboard only for a tap that ends on it.
    stage.addEventListener("pointerup", () => {
      if (phase === "name") typing.focus({ preventScroll: true });
    });
    stage.addEventListener("contextmenu", (event) => event.preventDefault());
    const coarse = window.matchMedia && window.matchMedia("(pointer: coarse)").matches;
    const keys = document.getElementById("keys");
    keys.hidden = !coarse && !("ontouchstart" in window);
    for (const button of keys.querySelectorAll("button[data-character]")) {
      button.addEventListener("pointerdown", (event) => {
        event.preventDefault();
        startSound();
        press(Number(button.dataset.character), Number(button.dataset.scan));
      });
      // A keyboard's Enter or Space on the focused button.
      button.addEventListener("click", (event) => {
        if (event.detail === 0) press(Number(button.dataset.character), Number(button.dataset.scan));
      });
    }
    document.getElementById("keyboard").addEventListener("click", () => typing.focus());
  }

  // --- Sound -----------------------------------------------------------

  // The game renders its samples on this thread, at the audio context's own
  // rate (rimo_sound.js plays them on the audio thread): each tone as soon
  // as the game queues it, up to its end, and the end once the audio thread
  // asks for more. Silence is never rendered: the audio thread plays silence
  // when it has nothing else, so a quiet stream costs nothing until it ends
  // (a timer) or the next tone comes. The context runs while a game with
  // sound on is on the screen or tones sound, so that the first tone does
  // not wait for the audio to start.
  let audio = null;
  let output = null;  // the audio thread's player, once its module is loaded
  let chunkFrames = 0;
  let soundWanted = false;
  let soundExpected = false;
  let streaming = false;
  let stream = 0;
  let suspendTimer = null;
  let endTimer = null;

  // Browsers allow sound only after a gesture: the first key or click.
  function startSound() {
    const AudioContextClass = window.AudioContext || window.webkitAudioContext;
    if (audio || !AudioContextClass || !window.AudioWorkletNode || !ready) return;
    audio = new AudioContextClass({ latencyHint: "interactive" });
    chunkFrames = Module._rimoSoundBufferFrames();
    audio.audioWorklet.addModule("rimo_sound.js").then(() => {
      output = new AudioWorkletNode(audio, "rimo-sound", {
        numberOfInputs: 0, outputChannelCount: [1], processorOptions: { chunkFrames } });
      output.port.onmessage = ({ data }) => {
        if (data.stream === stream) sendSamples(false, true);
      };
      output.connect(audio.destination);
      followSound();
    }, () => {});
  }

  function followSound() {
    if (!output) return;
    if (soundWanted && !streaming && ready) startStream();
    clearTimeout(suspendTimer);
    if (soundExpected || streaming) {
      if (audio.state !== "running") audio.resume().catch(() => {});
    } else if (audio.state === "running") {
      // Once the chunks the audio thread still holds have been heard.
      suspendTimer = setTimeout(() => audio.suspend().catch(() => {}), 200);
    }
  }

  function startStream() {
    streaming = true;
    stream += 1;
    Module._rimoStartSound();
    sendSamples(true, false);
  }

  // At a new stream at least eight chunks, which costs the first tone
  // nothing: the page is busiest just after a key (the game, the picture),
  // and the audio thread must not run dry before its first answer.
  // The last edge settles only when the audio thread asks: a tone queued
  // behind it until then still follows without a gap.
  function sendSamples(newStream, asked) {
    if (!streaming) return;
    const least = newStream ? 8 * chunkFrames : 0;
    const frames = ready ? Module._rimoRenderDueSound(least, audio.sampleRate, asked ? 1 : 0) : least;
    if (frames > 0) {
      const pointer = ready ? Module._rimoSoundSamples() : 0;
      const samples = pointer ? Module.HEAPF32.slice(pointer >> 2, (pointer >> 2) + frames)
                              : new Float32Array(frames);
      // The last of the sound known: the audio thread need not ask again.
      const last = !ready || Module._rimoSoundFramesDue(audio.sampleRate, 1) === 0;
      output.port.postMessage({ samples, newStream, stream, last }, [samples.buffer]);
      if (last) awaitEnd();
    } else {
      awaitEnd();
    }
  }

  // Nothing left to render: the stream ends once its sound has been heard,
  // unless a tone comes first.
  function awaitEnd() {
    clearTimeout(endTimer);
    if (!ready || Module._rimoSoundEnded()) {
      endTimer = null;
      streaming = false;
      soundWanted = false;
      followSound();
    } else {
      endTimer = setTimeout(() => { if (streaming) sendSamples(false, true); },
                            Math.ceil(Module._rimoMsUntilSoundEnds()));
    }
  }

  page.setSoundActive = (active) => {
    soundWanted = active;
    if (active && streaming) {
      sendSamples(false, false);
    } else if (!active && streaming) {
      // The tones were cut off: what the audio thread holds of them goes too.
      streaming = false;
      clearTimeout(endTimer);
      output.port.postMessage({ stop: true, stream });
    }
    followSound();
  };

  page.expectSound = (soon) => {
    soundExpected = soon;
    followSound();
  };

  // --- Score files -----------------------------------------------------

  let database = null;

  function openDatabase() {
    if (database) return Promise.resolve(database);
    return new Promise((resolve, reject) => {
      const request = indexedDB.open(databaseName, 1);
      request.onupgradeneeded = () => request.result.createObjectStore(storeName);
      request.onsuccess = () => {
        database = request.result;
        database.onversionchange = () => { database.close(); database = null; };
        database.onclose = () => { database = null; };
        resolve(database);
      };
      request.onerror = () => reject(request.error);
      request.onblocked = () => reject(new Error("blocked"));
    });
  }

  function readAll(db) {
    return new Promise((resolve, reject) => {
      const transaction = db.transaction(storeName, "readonly");
      const store = transaction.objectStore(storeName);
      const keys = store.getAllKeys();
      const values = store.getAll();
      transaction.oncomplete = () =>
        resolve(keys.result.map((key, i) => [key, new Uint8Array(values.result[i])]));
      transaction.onerror = transaction.onabort = () => reject(transaction.error);
    });
  }

  // Changes are durable once `complete` fires: a crash after it keeps them.
  function writeAll(db, changes) {
    return new Promise((resolve, reject) => {
      const transaction = db.transaction(storeName, "readwrite", { durability: "strict" });
      const store = transaction.objectStore(storeName);
      for (const [name, bytes] of changes) {
        if (bytes) store.put(bytes, name);
        else store.delete(name);
      }
      transaction.oncomplete = () => resolve();
      transaction.onerror = transaction.onabort = () => reject(transaction.error);
    });
  }

  page.loadFiles = (wake) => {
    openDatabase().then(readAll).then((files) => {
      page.loaded = files;
      wake(files.length);
    }, () => {
      say("Tämä selain ei anna lukea tallennettuja tuloksia: tuloksia ei voi tallentaa.");
      wake(-1);
    });
  };

  // Tells the site's other tabs that the stored files changed.
  const filesChannel = window.BroadcastChannel ? new BroadcastChannel("rimo-files") : null;

  page.commitStaged = (wake) => {
    const changes = page.staged;
    page.staged = [];
    openDatabase().then((db) => writeAll(db, changes)).then(() => {
      if (filesChannel) filesChannel.postMessage("stored");
      wake(1);
    }, () => wake(0));
  };

  // Under the save lock, so that it never falls inside a save of this tab:
  // the lists of this tab then read what the other tab stored, as a list on
  // the desktop reads the file anew.
  function followOtherTab() {
    withSaveLock(() => openDatabase().then(readAll).then((files) => {
      if (!ready) return;
      page.loaded = files;
      Module._rimoStoredFilesChanged(files.length);
    })).catch(() => {});
  }
  if (filesChannel) filesChannel.onmessage = followOtherTab;

  // --- The save lock, shared by every tab of the site ------------------

  let releaseLock = null;

  page.lockForSave = (timeoutMs, wake) => {
    // Without the Web Locks API (an insecure origin) each tab saves alone.
    if (!navigator.locks) {
      wake(1);
      return;
    }
    if (timeoutMs <= 0) {
      // Only a try: granted now or not at all.
      navigator.locks.request(saveLockName, { ifAvailable: true }, (lock) => {
        if (!lock) {
          wake(0);
          return undefined;
        }
        return new Promise((release) => {
          releaseLock = release;
          wake(1);
        });
      }).catch(() => wake(0));
      return;
    }
    const abort = new AbortController();
    const timer = setTimeout(() => abort.abort(), timeoutMs);
    navigator.locks.request(saveLockName, { signal: abort.signal }, () => {
      clearTimeout(timer);
      return new Promise((release) => {
        releaseLock = release;
        wake(1);
      });
    }).catch(() => wake(0));
  };

  page.releaseSaveLock = () => {
    const release = releaseLock;
    releaseLock = null;
    if (release) release();
  };

  function withSaveLock(work) {
    if (!navigator.locks) return work();
    return navigator.locks.request(saveLockName, work);
  }

  // --- Carrying scores in and out ---------------------------------------

  function say(text) { statusLine.textContent = text; }

  function download() {
    openDatabase().then(readAll).then((files) => {
      const file = files.find(([name]) => name === scoreFileName);
      if (!file) {
        say("Tuloksia ei ole vielä tallennettu.");
        return;
      }
      const link = document.createElement("a");
      link.href = URL.createObjectURL(new Blob([file[1]], { type: "application/octet-stream" }));
      link.download = scoreFileName;
      document.body.appendChild(link);
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    }, () => say("Tuloksia ei voi lukea tästä selaimesta."));
  }

  // The entries of an offered file, read by the game's own reader; minus a
  // failure's number when it cannot be read.
  function checkScoreFile(bytes) {
    const pointer = Module._malloc(Math.max(bytes.length, 1));
    Module.HEAPU8.set(bytes, pointer);
    const entries = Module._rimoCheckScoreFile(pointer, bytes.length);
    Module._free(pointer);
    return entries;
  }

  function tellGame(bytes) {
    const pointer = Module._malloc(Math.max(bytes.length, 1));
    Module.HEAPU8.set(bytes, pointer);
    withTexts([scoreFileName], ([name]) => Module._rimoStoredFileReplaced(name, pointer, bytes.length));
    Module._free(pointer);
  }

  async function load(event) {
    const chosen = event.target.files[0];
    event.target.value = "";
    if (!chosen || !ready) return;
    const bytes = new Uint8Array(await chosen.arrayBuffer());
    const entries = checkScoreFile(bytes);
    if (entries < 0) {
      say("Tiedostoa " + chosen.name + " ei voi lukea tulostiedostona (virhe " + -entries + ").");
      return;
    }
    if (!window.confirm("Tiedostossa " + chosen.name + " on " + entries + " tulosta. " +
                        "Korvataanko tähän selaimeen tallennetut " + edition +
                        "-tulokset niillä?")) {
      say("Tuloksia ei korvattu.");
      return;
    }
    try {
      await withSaveLock(async () => {
        await writeAll(await openDatabase(), [[scoreFileName, bytes]]);
        tellGame(bytes);
      });
      if (filesChannel) filesChannel.postMessage("stored");
      say("Tulokset tuotu: " + entries + " tulosta.");
    } catch (error) {
      say("Tulosten tallennus epäonnistui; entiset tulokset säilyivät.");
    }
  }

  // --- The end of a run, and the next -----------------------------------

  const notice = document.getElementById("notice");
  const againButton = document.getElementById("again");

  function showNotice(finnish, english, withButton) {
    document.getElementById("notice-text").textContent = finnish;
    document.getElementById("notice-english").textContent = english;
    againButton.hidden = !withButton;
    notice.hidden = false;
  }

  // The exit status stays readable on the page: 0, or 1 after a failure.
  page.programEnded = (failure, exitStatus) => {
    page.exitStatus = exitStatus;
    ready = false;
    ended = true;
    showNotice((failure ? failure + ". " : "") +
                   "Peli päättyi. Uusi peli alkaa Enterillä, napautuksella tai painikkeesta.",
               "The game has ended. Enter, a tap or the button starts a new one.", true);
    follow();
  };

  function playAgain() {
    if (!ended) return;
    ended = false;
    notice.hidden = true;
    ready = true;
    focusPicture();
    follow();
    Module._rimoPlayAgain();
  }

  // --- Start-up --------------------------------------------------------

  function focusPicture() { picture.focus({ preventScroll: true }); }

  // A page opened as a file cannot load its game: say so and how to play.
  function openedAsFile() {
    showNotice("Tämä sivu on avattu tiedostona, eikä selain lataa peliä siten. Pelaa sitä " +
                   "verkkopalvelimen kautta: esimerkiksi `make serve-web` tai " +
                   "`python3 -m http.server` sivuston hakemistossa, ja avaa " +
                   "http://127.0.0.1:8000/" + edition + ".html.",
               "This page was opened as a file, and a browser does not load the game that way. " +
                   "Play it through a web server: for instance `make serve-web`, or " +
                   "`python3 -m http.server` in the site's directory, then open " +
                   "http://127.0.0.1:8000/" + edition + ".html.", false);
    spoken.textContent = document.getElementById("notice-text").textContent;
  }

  function startGame() {
    Module.onRuntimeInitialized = () => {
      rowsOut = Module._malloc(8);
      ready = true;
    };
    const script = document.createElement("script");
    script.src = edition + ".js";
    script.async = true;
    document.body.appendChild(script);
    if ("serviceWorker" in navigator) navigator.serviceWorker.register("rimo_sw.js").catch(() => {});
  }

  document.addEventListener("keydown", onKeyDown);
  window.addEventListener("resize", fit);
  document.addEventListener("fullscreenchange", fit);
  document.getElementById("fullscreen").addEventListener("click", toggleFullScreen);
  soundButton.addEventListener("click", () => {
    startSound();
    press(32, 0);
  });
  againButton.addEventListener("click", playAgain);
  document.getElementById("download").addEventListener("click", download);
  document.getElementById("load").addEventListener("change", load);
  setUpTouch();
  setUpTyping();
  fit();
  focusPicture();
  if (location.protocol === "file:") openedAsFile();
  else startGame();
  return page;
})();
