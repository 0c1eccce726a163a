// The class's board (board.html) in Chromium against Debian's Apache
// started here: its picture is the game's own list screen for the folder's
// file (board_reference renders it) under the board's title; a desktop save
// and a page save each appear within 5 s, highlighted; while nothing
// changes it asks only conditionally and is answered 304; a 200-entry list
// reaches its end without a key; the server stopped and started again.
"use strict";

const assert = require("node:assert/strict");
const { execFileSync, spawn, spawnSync } = require("node:child_process");
const fs = require("node:fs");
const net = require("node:net");
const os = require("node:os");
const path = require("node:path");
const test = require("node:test");
const { capture, cells, launch, outputDir, waitFor } = require("../web/browser.js");

const site = process.env.RIMO_WEB_SITE;
const driver = process.env.RIMO_SHARED_SAVE_DRIVER;
const reference = process.env.RIMO_BOARD_REFERENCE;
const frameCheck = path.join(process.env.RIMO_E2E_TOOLS, "e2e_frame_check");
const davServer = path.join(__dirname, "../../tools/dav_server.sh");
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const arrivalMs = 5000;

function freePort() {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const fileOf = (entries) => entries.map(([name, score]) => `${name}\r\n ${score} \r\n`).join("");
const hex = (text) => [...Buffer.from(text, "latin1")].map((b) => b.toString(16).padStart(2, "0")).join(" ");

function run(program, args, cwd) {
  return new Promise((resolve) => {
    const child = spawn(program, args, { cwd, stdio: ["ignore", "ignore", "inherit"] });
    child.on("exit", (code) => resolve(code));
  });
}

// The board's title, and below it the list step's screen for `bytes` with
// the last name and score `last` highlighted: both exactly.
async function showsListOf(page, bytes, last, name) {
  const file = path.join(outputDir, `${name}.dat`);
  fs.writeFileSync(file, bytes, "latin1");
  const png = path.join(outputDir, `${name}-reference.png`);
  execFileSync(reference, ["rimo", file, png, ...(last || [])]);
  const shot = await capture(page, name);
  const compared = spawnSync(frameCheck, ["compare", shot, png, "--ignore", "1:1:80",
                                          "--save", path.join(outputDir, name)]);
  if (compared.status !== 0) return false;
  const title = "                   RIMO versio 1.0: luokan yhteiset tulokset";
  return (await cells(page, 1, 1, 80)) === hex(title.padEnd(80, " "));
}

async function expectListOf(page, bytes, last, name, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  while (!(await showsListOf(page, bytes, last, name))) {
    if (Date.now() > deadline) assert.fail(`the board does not show ${name} (kept in ${outputDir})`);
    await sleep(50);
  }
}

// The first window row from the rank column, as text.
async function firstWindowRow(page) {
  const bytes = (await cells(page, 7, 20, 14)).split(" ").map((h) => parseInt(h, 16));
  return Buffer.from(bytes).toString("latin1").trimEnd();
}

// When the file on the disk first holds `text`.
async function whenFileHolds(file, text, timeoutMs) {
  await waitFor(`${path.basename(file)} holding ${text.trim()}`, timeoutMs,
                async () => fs.existsSync(file) && fs.readFileSync(file, "latin1").includes(text));
  return Date.now();
}

test("the class's board follows the folder", { timeout: 420000 }, async (t) => {
  const state = fs.mkdtempSync(path.join(os.tmpdir(), "rimo-board-"));
  const served = path.join(state, "site");
  fs.cpSync(site, served, { recursive: true });
  fs.writeFileSync(path.join(served, "config.json"), '{"sharedScores": "scores/"}\n');
  const port = await freePort();
  const startServer = () => execFileSync("sh", [davServer, "start", state, String(port), served, ""]);
  startServer();
  const scores = path.join(served, "scores");
  const scoreFile = path.join(scores, "rimo.dat");
  // As a save puts it: a new file renamed into place.
  const putList = (bytes) => {
    fs.writeFileSync(scoreFile + ".new", bytes, "latin1");
    fs.renameSync(scoreFile + ".new", scoreFile);
  };
  const folder = `http://127.0.0.1:${port}/scores/`;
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
    await board.goto(`${folder}../board.html?edition=rimo`, { waitUntil: "load" });

    await t.test("the list as the game's list screen draws it", async () => {
      await expectListOf(board, fileOf(entries), null, "board-list", 20000);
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
      assert.equal(await run(driver, [folder, "Kone", "120", "rimo", "30", "0"], own), 0);
      const saved = await whenFileHolds(scoreFile, "Kone\r\n 120 ", 10000);
      entries = [...entries, ["Kone", 120]].sort((a, b) => b[1] - a[1]);
      await expectListOf(board, fileOf(entries), ["Kone", "120"], "board-desktop-save", arrivalMs);
      assert.ok(Date.now() - saved <= arrivalMs);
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
      await game.waitForFunction(() => !document.getElementById("spoken").textContent.includes("Jatka"),
                                 { polling: 100, timeout: 10000 });
      await new Promise((resolve) => setTimeout(resolve, 500));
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
      execFileSync("sh", [davServer, "stop", state]);
      await board.waitForFunction(() => RimoBoard.last && !RimoBoard.last.readable,
                                  { polling: 100, timeout: 15000 });
      const row = async (r) => Buffer.from((await cells(board, r, 1, 80)).split(" ")
                                           .map((h) => parseInt(h, 16))).toString("latin1").trimEnd();
      await waitFor("the note under the frame", 5000,
                    async () => (await row(24)) === "    Luokan kansiota ei saada nyt luettua.");
      assert.match(await row(25), /^    T\x84m\x84 on lista sellaisena kuin se luettiin klo \d\d\.\d\d\.\d\d\.$/);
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

    await t.test("offline, the board loads from its own cache and says what it cannot read", async () => {
      await board.evaluate(() => navigator.serviceWorker.ready);
      execFileSync("sh", [davServer, "stop", state]);
      await board.reload({ waitUntil: "load" });
      await board.waitForFunction(() => RimoBoard.last && !RimoBoard.last.readable,
                                  { polling: 100, timeout: 20000 });
      const title = "                   RIMO versio 1.0: luokan yhteiset tulokset";
      await waitFor("the board's screen", 5000,
                    async () => (await cells(board, 1, 1, 80)) === hex(title.padEnd(80, " ")));
      const note = "    Luokan kansiota ei saada nyt luettua.";
      assert.equal(await cells(board, 24, 1, 80), hex(note.padEnd(80, " ")));
      const manifest = await board.evaluate(() => fetch("board.webmanifest").then((r) => r.json()));
      assert.equal(manifest.start_url, "board.html");
      assert.equal(manifest.display, "fullscreen");
      startServer();
    });

    await t.test("the board never wrote to the folder", () => {
      assert.ok(asked.length > 0);
      assert.deepEqual([...new Set(asked.map((request) => request.method))], ["GET"]);
    });
  } finally {
    for (const browser of browsers) await browser.close();
    execFileSync("sh", [davServer, "stop", state]);
    fs.rmSync(state, { recursive: true, force: true });
  }
});
