// The score files in IndexedDB, the save lock shared by every tab of the
// site, other tabs' saves followed, and a score file carried out and in.
"use strict";

(() => {
  const page = RimoPage;
  const databaseName = "rimo";
  const storeName = "files";
  const saveLockName = "rimo-save";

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
      page.say("Tämä selain ei anna lukea tallennettuja tuloksia: tuloksia ei voi tallentaa.",
               "This browser does not let the page read its stored results: no result can be saved.");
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
      if (!page.ready) return;
      page.loaded = files;
      Module._rimoStoredFilesChanged(files.length);
    })).catch(() => page.say("Toisessa välilehdessä tallennettuja tuloksia ei voitu lukea tähän.",
                             "The results another tab saved could not be read into this one."));
  }
  if (filesChannel) filesChannel.onmessage = followOtherTab;

  // The save lock, shared by every tab of the site.

  let releaseLock = null;

  // A lock refused because the site may keep no data (SecurityError) is not
  // a lock held by another save.
  const refused = (wake) => (error) => wake(error && error.name === "SecurityError" ? -1 : 0);

  page.lockForSave = (timeoutMs, wake) => {
    // Without the Web Locks API (an insecure origin) each tab saves alone.
    if (!navigator.locks) {
      wake(1);
      return;
    }
    // Without time, only a try: granted now or not at all.
    const abort = new AbortController();
    const timer = timeoutMs > 0 ? setTimeout(() => abort.abort(), timeoutMs) : null;
    const options = timeoutMs > 0 ? { signal: abort.signal } : { ifAvailable: true };
    navigator.locks.request(saveLockName, options, (lock) => {
      clearTimeout(timer);
      if (!lock) {
        wake(0);
        return undefined;
      }
      // Held until the game releases it.
      return new Promise((release) => {
        releaseLock = release;
        wake(1);
      });
    }).catch(refused(wake));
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

  function download() {
    openDatabase().then(readAll).then((files) => {
      const file = files.find(([name]) => name === page.scoreFileName);
      if (!file) {
        page.say("Tuloksia ei ole vielä tallennettu.", "No results have been saved yet.");
        return;
      }
      const link = document.createElement("a");
      link.href = URL.createObjectURL(new Blob([file[1]], { type: "application/octet-stream" }));
      link.download = page.scoreFileName;
      document.body.appendChild(link);
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    }, () => page.say("Tuloksia ei voi lukea tästä selaimesta.", "The results cannot be read from this browser."));
  }

  // The entries of an offered file, read by the game's own reader; minus a
  // failure's number when it cannot be read.
  const checkScoreFile = (bytes) =>
    page.withBytes(bytes, (pointer, size) => Module._rimoCheckScoreFile(pointer, size));

  const tellGame = (bytes) => page.withBytes(bytes, (pointer, size) =>
    page.withTexts([page.scoreFileName], ([name]) => Module._rimoStoredFileReplaced(name, pointer, size)));

  async function load(event) {
    const chosen = event.target.files[0];
    event.target.value = "";
    if (!chosen || !page.ready) return;
    const bytes = new Uint8Array(await chosen.arrayBuffer());
    const entries = checkScoreFile(bytes);
    if (entries < 0) {
      page.say("Tiedostoa " + chosen.name + " ei voi lukea tulostiedostona (virhe " + -entries + ").",
               "The file " + chosen.name + " does not read as a score file (failure " + -entries + ").");
      return;
    }
    if (!window.confirm("Tiedostossa " + chosen.name + " on " + entries + " tulosta. " +
                        "Korvataanko tähän selaimeen tallennetut " + page.edition +
                        "-tulokset niillä?")) {
      page.say("Tuloksia ei korvattu.", "The results were not replaced.");
      return;
    }
    try {
      await withSaveLock(async () => {
        await writeAll(await openDatabase(), [[page.scoreFileName, bytes]]);
        tellGame(bytes);
      });
      if (filesChannel) filesChannel.postMessage("stored");
      page.say("Tulokset tuotu: " + entries + " tulosta.", entries + " results imported.");
    } catch (error) {
      page.say("Tulosten tallennus epäonnistui; entiset tulokset säilyivät.",
               "The results could not be stored; the earlier ones are kept.");
    }
  }

  document.getElementById("download").addEventListener("click", download);
  document.getElementById("load").addEventListener("change", load);
})();
