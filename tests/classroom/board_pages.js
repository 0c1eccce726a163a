// What the board's browser tests share: the board's picture checked against
// the game's own list screen for a file (board_reference renders it), in any
// engine whose page offers evaluate (tests/web/engines.js, or puppeteer's
// page). The class's site they look at is class_site.js's.
"use strict";

const { execFileSync, spawnSync } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const { capture, cells, cellText, outputDir } = require("../web/browser.js");
const { waitFor } = require("../web/helpers.js");

const reference = process.env.RIMO_BOARD_REFERENCE;
const frameCheck = path.join(process.env.RIMO_E2E_TOOLS, "e2e_frame_check");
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

function expectListOf(page, bytes, last, name, timeoutMs) {
  return waitFor(`the board to show ${name} (kept in ${outputDir})`, timeoutMs,
                 () => showsListOf(page, bytes, last, name), 50);
}

module.exports = { expectListOf, hex, rimoTitle, row: cellText };
