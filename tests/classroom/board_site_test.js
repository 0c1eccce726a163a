// The class's board (board.html) in Chromium against Debian's Apache
// started here: its picture is the game's own list screen for the folder's
// file (board_reference renders it) under the board's title; a desktop save
// and a page save each appear within 5 s, highlighted; while nothing
// changes it asks only conditionally and is answered 304; a 200-entry list
// reaches its end without a key; the server stopped and started again; the
// screen kept awake; installed, it starts on itself; offline, it says so.
"use strict";

const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const test = require("node:test");
const { cells, launch } = require("../web/browser.js");
const { fileOf, run, sleep, waitFor } = require("../web/helpers.js");
const { expectListOf, hex, rimoTitle, row } = require("./board_pages.js");
const { classSite } = require("./class_site.js");

const driver = process.env.RIMO_SHARED_SAVE_DRIVER;
const arrivalMs = 5000;

// The first window row from the rank column, as text.
const firstWindowRow = (page) => row(page, 7, 20, 14);

// When the file on the disk first holds `text`.
async function whenFileHolds(file, text, timeoutMs) {
  await waitFor(`${path.basename(file)} holding ${text.trim()}`, timeoutMs,
                async () => fs.existsSync(file) && fs.readFileSync(file, "latin1").includes(text));
  return Date.now();
}

test("the class's board follows the folder", { timeout: 420000 }, async (t) => {
  const site = await classSite();
  const { folder, scoreFile, putList, state } = site;
  const startServer = site.start;
  let entries = [["Aino", 250], ["Bertta", 180], ["Cecilia", 95], ["Daniel", 40]];
  putList(fileOf(entries));
  const browsers = [];
  try {
    const boardBrowser = await launch(fs.mkdtempSync(path.join(state, "profile-")));
    browsers.push(boardBrowser);
    const board = await boardBrowser.newPage();
    const asked = [];
    board.on("requestfinished", (request) => {
      if (!request.url().includes("/scores/")) return;
      asked.push({ method: request.method(), unless: request.headers()["if-none-match"],
                   status: request.response() ? request.response().status() : 0, at: Date.now() });
    });
    // A wake lock that the browser refuses once, then grants; and lets go
    // when told to, as a browser does when the page is hidden.
    await board.evaluateOnNewDocument(() => {
      const locks = [];
      window.rimoWakeLocks = locks;
      Object.defineProperty(navigator, "wakeLock", { value: {
        request: async () => {
          locks.push(null);
          if (locks.length === 1) throw new DOMException("not now", "NotAllowedError");
          const lock = new EventTarget();
          lock.released = false;
          lock.release = async () => {
            lock.released = true;
            lock.dispatchEvent(new Event("release"));
          };
          locks[locks.length - 1] = lock;
          return lock;
        },
      } });
    });
    await board.goto(`${folder}../board.html?edition=rimo`, { waitUntil: "load" });

    await t.test("the list as the game's list screen draws it", async () => {
      await expectListOf(board, fileOf(entries), null, "board-list", 20000);
    });

    await t.test("the screen kept awake: a refused or lost wake lock asked again when in sight", async () => {
      const asked = () => board.evaluate(() => window.rimoWakeLocks.map((lock) => lock !== null && !lock.released));
      assert.deepEqual(await asked(), [false]);
      await board.evaluate(() => document.dispatchEvent(new Event("visibilitychange")));
      await waitFor("a lock held", 3000, async () => JSON.stringify(await asked()) === "[false,true]");
      // In sight again with the lock held: not asked twice.
      await board.evaluate(() => document.dispatchEvent(new Event("visibilitychange")));
      await board.evaluate(() => window.rimoWakeLocks[1].release());
      await board.evaluate(() => document.dispatchEvent(new Event("visibilitychange")));
      await waitFor("a lock held again", 3000, async () => JSON.stringify(await asked()) === "[false,false,true]");
    });

    await t.test("installed, the board is this edition's and starts on itself", async () => {
      const cdp = await board.createCDPSession();
      const { url, errors, manifest } = await cdp.send("Page.getAppManifest");
      await cdp.detach();
      const site = new URL("..", folder).href;
      assert.equal(url, `${site}board-rimo.webmanifest`);
      assert.deepEqual(errors, []);
      assert.equal(manifest.startUrl, `${site}board.html?edition=rimo`);
      assert.equal(manifest.id, `${site}board.html?edition=rimo`);
      assert.equal(manifest.scope, `${site}board.html`);
    });

    await t.test("while nothing changes, one conditional request a look, answered 304", async () => {
      const from = Date.now();
      await sleep(12000);
      const idle = asked.filter((request) => request.at > from);
      assert.ok(idle.length >= 4 && idle.length <= 8, `${idle.length} requests in 12 s`);
      for (const request of idle) {
        assert.equal(request.method, "GET");
        assert.ok(request.unless, "a request without If-None-Match");
        assert.equal(request.status, 304);
      }
    });

    await t.test("a desktop save appears within 5 s, highlighted", async () => {
      const own = fs.mkdtempSync(path.join(state, "own-"));
      const saved = await run(driver, [folder, "Kone", "120", "rimo", "30", "0"], { cwd: own });
      assert.equal(saved.code, 0, saved.output);
      const stored = await whenFileHolds(scoreFile, "Kone\r\n 120 ", 10000);
      entries = [...entries, ["Kone", 120]].sort((a, b) => b[1] - a[1]);
      await expectListOf(board, fileOf(entries), ["Kone", "120"], "board-desktop-save", arrivalMs);
      assert.ok(Date.now() - stored <= arrivalMs);
    });

    await t.test("a page save appears within 5 s, highlighted", async () => {
      const player = await launch(fs.mkdtempSync(path.join(state, "profile-")));
      browsers.push(player);
      const game = await player.newPage();
      await game.goto(`${folder}../rimo.html`, { waitUntil: "load" });
      await game.waitForFunction(() => document.getElementById("spoken").textContent.includes("Jatka"),
                                 { polling: 100, timeout: 60000 });
      await game.focus("#picture");
      await game.keyboard.press("Space");
      await game.waitForFunction(() => RimoPage.phase === "game", { polling: 10, timeout: 10000 });
      for (let k = 0; k < 7; ++k) await game.keyboard.press(k % 2 === 0 ? "ArrowLeft" : "ArrowRight");
      await game.waitForFunction(() => document.getElementById("spoken").textContent.includes("Anna nimesi"),
                                 { polling: 100, timeout: 30000 });
      await game.keyboard.type("Sivu");
      await game.keyboard.press("Enter");
      const saved = await whenFileHolds(scoreFile, "Sivu\r\n 7 ", 15000);
      entries = [...entries, ["Sivu", 7]].sort((a, b) => b[1] - a[1]);
      await expectListOf(board, fileOf(entries), ["Sivu", "7"], "board-page-save", arrivalMs);
      assert.ok(Date.now() - saved <= arrivalMs);
    });

    await t.test("the server stopped: the last list stays, with a note; started: live again", async () => {
      site.stop();
      await board.waitForFunction(() => RimoBoard.last && !RimoBoard.last.readable,
                                  { polling: 100, timeout: 15000 });
      await waitFor("the note under the frame", 5000,
                    async () => (await row(board, 24)) === "    Luokan kansiota ei saada nyt luettua.");
      assert.match(await row(board, 25), /^    T\x84m\x84 on lista sellaisena kuin se luettiin klo \d\d\.\d\d\.\d\d\.$/);
      assert.equal(await firstWindowRow(board), " 1. Aino");
      assert.match(await board.$eval("#status", (line) => line.textContent),
                   /cannot be read just now: this is the list as read at \d\d:\d\d:\d\d\./);
      startServer();
      entries = [...entries, ["Eeva", 300]].sort((a, b) => b[1] - a[1]);
      putList(fileOf(entries));
      await expectListOf(board, fileOf(entries), ["Eeva", "300"], "board-back", 15000);
      assert.equal(await board.$eval("#status", (line) => line.textContent), "");
    });

    await t.test("a list of 200 shows its end within 60 s without a key, then the top", async () => {
      const many = [];
      for (let i = 1; i <= 200; ++i) many.push([`P${i}`, 1000 - i]);
      putList(fileOf(many));
      await board.waitForFunction(() => RimoBoard.last && RimoBoard.last.entries === 200,
                                  { polling: 100, timeout: 10000 });
      await waitFor("the last window, rank 186 on top", 60000,
                    async () => (await firstWindowRow(board)) === " 186. P186");
      await waitFor("the top again", 15000, async () => (await firstWindowRow(board)) === " 1. P1");
    });

    await t.test("keys, a tap and the wheel take over; F and Alt+Enter switch full screen", async () => {
      await board.focus("#picture");
      await board.keyboard.press("ArrowDown");
      await waitFor("a row down", 3000, async () => (await firstWindowRow(board)) === " 2. P2");
      await board.keyboard.press("PageDown");
      await waitFor("a window down", 3000, async () => (await firstWindowRow(board)) === " 17. P17");
      await board.mouse.wheel({ deltaY: 80 });
      await waitFor("two rows by the wheel", 3000, async () => (await firstWindowRow(board)) === " 19. P19");
      const box = await (await board.$("#picture")).boundingBox();
      await board.mouse.click(box.x + box.width / 2, box.y + box.height * 0.25);
      await waitFor("a window up by a tap", 3000, async () => (await firstWindowRow(board)) === " 4. P4");
      // Held where it was put: no page turns for a while.
      await sleep(6000);
      assert.equal(await firstWindowRow(board), " 4. P4");
      const full = () => board.evaluate(() => document.fullscreenElement !== null);
      await board.keyboard.press("f");
      await waitFor("full screen by F", 3000, full);
      await board.keyboard.press("f");
      await waitFor("out of full screen by F", 3000, async () => !(await full()));
      await board.keyboard.down("Alt");
      await board.keyboard.press("Enter");
      await board.keyboard.up("Alt");
      await waitFor("full screen by Alt+Enter", 3000, full);
      await board.evaluate(() => document.exitFullscreen());
    });

    await t.test("offline, the board loads from its own cache, says the server is out of reach, and recovers", async () => {
      await board.evaluate(() => navigator.serviceWorker.ready);
      site.stop();
      await board.reload({ waitUntil: "load" });
      await board.waitForFunction(() => RimoBoard.last && !RimoBoard.last.readable,
                                  { polling: 100, timeout: 20000 });
      await waitFor("the board's screen", 5000,
                    async () => (await cells(board, 1, 1, 80)) === hex(rimoTitle.padEnd(80, " ")));
      const note = "    Luokan kansiota ei saada nyt luettua.";
      assert.equal(await cells(board, 24, 1, 80), hex(note.padEnd(80, " ")));
      // Out of reach, not a class without a folder: said so, Finnish first.
      assert.match(await board.$eval("#status", (line) => line.textContent),
                   /^Palvelimeen ei saada yhteyttä: .* · The server cannot be reached: /);
      const manifest = await board.evaluate(() =>
        fetch(document.querySelector("link[rel=manifest]").href).then((r) => r.json()));
      assert.equal(manifest.start_url, "board.html?edition=rimo");
      // The server back: the board finds its folder by itself.
      startServer();
      await board.waitForFunction(() => RimoBoard.last && RimoBoard.last.readable && RimoBoard.last.entries === 200,
                                  { polling: 100, timeout: 15000 });
      assert.equal(await board.$eval("#status", (line) => line.textContent), "");
    });

    await t.test("the board never wrote to the folder", () => {
      assert.ok(asked.length > 0);
      assert.deepEqual([...new Set(asked.map((request) => request.method))], ["GET"]);
    });
  } finally {
    for (const browser of browsers) await browser.close();
    site.stop();
    site.remove();
  }
});
