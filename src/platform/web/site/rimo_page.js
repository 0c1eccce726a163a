// The page around the game: the canvas, keys, touch buttons, sound, and the
// score files in IndexedDB. The game (the edition's .js and .wasm) calls in
// here through RimoPage; the page calls the game's exported functions.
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

  const canvas = document.getElementById("screen");
  const context = canvas.getContext("2d", { alpha: false });
  const statusLine = document.getElementById("status");
  let ready = false;
  let rowsOut = 0;  // two ints in the game's memory
  let frameRequested = false;
  let waker = null;
  let restTimer = null;

  // --- Picture ---------------------------------------------------------

  // The largest whole factor that fits beside the page's controls; a
  // screen narrower than the picture gets the fraction that fits.
  function fit() {
    const stage = document.getElementById("stage");
    const fullScreen = document.fullscreenElement === stage;
    let below = 0;
    for (const id of ["touch", "tools"]) {
      const element = document.getElementById(id);
      if (!fullScreen && element && !element.hidden) below += element.offsetHeight;
    }
    const roomX = document.documentElement.clientWidth;
    const roomY = window.innerHeight - below;
    const ratio = Math.min(roomX / width, roomY / height);
    const factor = ratio >= 1 ? Math.floor(ratio) : ratio;
    canvas.style.width = width * factor + "px";
    canvas.style.height = height * factor + "px";
    stage.style.height = fullScreen ? "" : Math.max(roomY, height * factor) + "px";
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
  }

  page.rowsChanged = () => {
    if (frameRequested) return;
    frameRequested = true;
    requestAnimationFrame(paint);
  };

  function toggleFullScreen() {
    const stage = document.getElementById("stage");
    if (document.fullscreenElement) document.exitFullscreen();
    else if (stage.requestFullscreen) stage.requestFullscreen().catch(() => {});
  }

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

  // The game sleeps until `ms` have passed or a keystroke arrives.
  page.rest = (ms, wake) => {
    waker = wake;
    if (ms !== Infinity) restTimer = setTimeout(wakeGame, ms);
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

  function onKeyDown(event) {
    startSound();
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

  // Text from the device keyboard of a phone, through the hidden field.
  function onTyping(event) {
    const field = event.target;
    if (ready && event.inputType === "deleteContentBackward") press(8, 0);
    else if (ready && field.value) {
      withTexts([field.value], ([text]) => Module._rimoTypeText(text));
      wakeGame();
    }
    field.value = "";
  }

  function setUpTouch() {
    const touch = document.getElementById("touch");
    const coarse = window.matchMedia && window.matchMedia("(pointer: coarse)").matches;
    if (!coarse && !("ontouchstart" in window)) return;
    touch.hidden = false;
    for (const button of touch.querySelectorAll("button[data-character]")) {
      button.addEventListener("pointerdown", (event) => {
        event.preventDefault();
        startSound();
        press(Number(button.dataset.character), Number(button.dataset.scan));
      });
    }
    // A tap on the picture or on the keyboard button opens the device's
    // keyboard (browsers open it only for a tap).
    const typing = document.getElementById("typing");
    document.getElementById("keyboard").addEventListener("click", () => typing.focus());
    canvas.addEventListener("click", () => typing.focus());
    typing.addEventListener("input", onTyping);
  }

  // --- Sound -----------------------------------------------------------

  const bufferFrames = 1024;
  let audio = null;
  let processor = null;
  let soundWanted = false;
  let streaming = false;

  // Browsers allow sound only after a gesture: the first key or click.
  function startSound() {
    const AudioContextClass = window.AudioContext || window.webkitAudioContext;
    if (audio || !AudioContextClass) return;
    audio = new AudioContextClass();
    processor = audio.createScriptProcessor(bufferFrames, 0, 1);
    processor.onaudioprocess = fillSound;
    if (soundWanted) startStream();
  }

  function fillSound(event) {
    const out = event.outputBuffer.getChannelData(0);
    const samples = ready ? Module._rimoRenderSound(out.length, audio.sampleRate) : 0;
    if (samples) out.set(Module.HEAPF32.subarray(samples >> 2, (samples >> 2) + out.length));
    else out.fill(0);
    if (!ready || Module._rimoSoundEnded()) stopStream();
  }

  function startStream() {
    if (streaming) return;
    streaming = true;
    Module._rimoStartSound();
    processor.connect(audio.destination);
    if (audio.state !== "running") audio.resume();
  }

  // Silence costs nothing: the output stops until the next tone.
  function stopStream() {
    if (!streaming) return;
    streaming = false;
    processor.disconnect();
    audio.suspend();
  }

  page.setSoundActive = (active) => {
    soundWanted = active;
    if (!audio) return;
    if (active) startStream();
    else stopStream();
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

  // --- The end of a run ------------------------------------------------

  page.programEnded = (failure) => {
    ready = false;
    say((failure ? failure + ". " : "") + "Peli päättyi. Lataa sivu uudelleen pelataksesi lisää.");
  };

  // --- Start-up --------------------------------------------------------

  Module.onRuntimeInitialized = () => {
    rowsOut = Module._malloc(8);
    ready = true;
  };

  function focusPicture() { canvas.focus({ preventScroll: true }); }

  document.addEventListener("keydown", onKeyDown);
  canvas.addEventListener("pointerdown", () => { startSound(); focusPicture(); });
  window.addEventListener("resize", fit);
  document.addEventListener("fullscreenchange", fit);
  document.getElementById("download").addEventListener("click", download);
  document.getElementById("load").addEventListener("change", load);
  setUpTouch();
  fit();
  focusPicture();
  return page;
})();
