// What the board's browser tests share: a copy of the site on Debian's
// Apache with its folder, and the board's picture checked against the game's
// own list screen for a file (board_reference renders it), in any engine
// whose page offers evaluate (tests/web/engines.js, or puppeteer's page).
"use strict";

const assert = require("node:assert/strict");
const { execFileSync, spawnSync } = require("node:child_process");
const fs = require("node:fs");
const net = require("node:net");
const os = require("node:os");
const path = require("node:path");
const { capture, cells, outputDir } = require("../web/browser.js");

const reference = process.env.RIMO_BOARD_REFERENCE;
const frameCheck = path.join(process.env.RIMO_E2E_TOOLS, "e2e_frame_check");
const davServer = path.join(__dirname, "../../tools/dav_server.sh");
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function freePort() {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// The site of `make web` with config.json naming its folder, on a port of
// its own; stop() removes it all.
async function classSite() {
  const state = fs.mkdtempSync(path.join(os.tmpdir(), "rimo-board-"));
  const served = path.join(state, "site");
  fs.cpSync(process.env.RIMO_WEB_SITE, served, { recursive: true });
  fs.rmSync(path.join(served, "scores"), { recursive: true, force: true });
  fs.writeFileSync(path.join(served, "config.json"), '{"sharedScores": "scores/"}\n');
  const port = await freePort();
  const site = {
    state,
    folder: `http://127.0.0.1:${port}/scores/`,
    scoreFile: path.join(served, "scores", "rimo.dat"),
    start: () => execFileSync("sh", [davServer, "start", state, String(port), served, ""]),
    stop: () => execFileSync("sh", [davServer, "stop", state]),
    remove: () => fs.rmSync(state, { recursive: true, force: true }),
    // As a save puts it: a new file renamed into place.
    putList(bytes) {
      fs.writeFileSync(site.scoreFile + ".new", bytes, "latin1");
      fs.renameSync(site.scoreFile + ".new", site.scoreFile);
    },
  };
  site.start();
  return site;
}

const fileOf = (entries) => entries.map(([name, score]) => `${name}\r\n ${score} \r\n`).join("");
const hex = (text) => [...Buffer.from(text, "latin1")].map((b) => b.toString(16).padStart(2, "0")).join(" ");
const rimoTitle = "                   RIMO versio 1.0: luokan yhteiset tulokset";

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
  return (await cells(page, 1, 1, 80)) === hex(rimoTitle.padEnd(80, " "));
}

async function expectListOf(page, bytes, last, name, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  while (!(await showsListOf(page, bytes, last, name))) {
    if (Date.now() > deadline) assert.fail(`the board does not show ${name} (kept in ${outputDir})`);
    await sleep(50);
  }
}

// A text row of the picture, trailing blanks dropped.
async function row(page, textRow, column = 1, length = 80) {
  const bytes = (await cells(page, textRow, column, length)).split(" ").map((h) => parseInt(h, 16));
  return Buffer.from(bytes).toString("latin1").trimEnd();
}

module.exports = { classSite, expectListOf, fileOf, hex, rimoTitle, row, sleep };
