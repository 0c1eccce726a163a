// The web site in Debian's headless Chromium: the same screens as the
// desktop's goldens, keys as a Finnish keyboard sends them, scores kept in
// IndexedDB over reloads, restarts and two tabs, files carried in and out,
// and the tones of the desktop's schedule.
"use strict";

const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const { after, before, test } = require("node:test");
const web = require("./browser.js");

let site;
before(async () => { site = await web.serveSite(); });
after(() => site.server.close());

// The two games of the desktop's end-to-end test, with the same goldens.
const twoGamesFile = "M\x84k\x94\r\n 37 \r\nM\x84k\x94\r\n 23 \r\n";

async function playTwoGames(page) {
  await web.expectScreen(page, "intro", "intro-rimo", 10000);
  await web.press(page, ["Enter"]);
  await web.expectScreen(page, "waiting", "game-waiting-sound-off", 5000);
  await web.press(page, ["Space"]);
  await web.expectScreen(page, "waiting-sound-on", "game-waiting-sound-on", 5000);
  // Ten presses a second: with sound on a point waits at most for the tone
  // before it (56.6 ms), so none is lost.
  await web.alternate(page, 37, 100, "ArrowLeft");
  await web.expectScreen(page, "running", "game-running", 5000, ["8:20:5"]);
  await web.expectScreen(page, "time-up", "whole-run-rimo-time-up", 30000);
  await web.typeFinnish(page, "Mäkö");
  await web.expectScreen(page, "name-typed", "game-time-up-name-typed", 5000);
  assert.equal(await web.cells(page, 14, 28, 4), "4d 84 6b 94");
  await web.press(page, ["Enter"]);
  await web.expectScreen(page, "list-after-first-game", "whole-run-rimo-list-1", 5000);
  // A second game: the sound is still on and the name comes pre-filled.
  await web.press(page, ["Enter"]);
  await web.expectScreen(page, "second-waiting", "game-waiting-sound-on", 5000);
  await web.alternate(page, 23, 100, "ArrowRight");
  await web.expectScreen(page, "second-time-up", "whole-run-rimo-time-up-prefilled", 30000);
  await web.press(page, ["Enter"]);
  await web.expectScreen(page, "list-after-second-game", "whole-run-rimo-list-2", 5000);
}

// The list after a fresh start: intro, the game screen, Esc.
async function showListAfterStart(page) {
  await web.expectScreen(page, "intro-again", "intro-rimo", 10000);
  await web.press(page, ["Enter"]);
  await web.expectScreen(page, "waiting-again", "game-waiting-sound-off", 5000);
  await web.press(page, ["Escape"]);
}

test("both intros equal the desktop's goldens", async () => {
  const browser = await web.launch(web.newProfile());
  try {
    for (const edition of ["rimo", "vukerimo"]) {
      const page = await web.openPage(browser, site.url + `${edition}.html`);
      await web.expectScreen(page, `intro-${edition}`, `intro-${edition}`, 10000);
      assert.deepEqual(page.errors, []);
      await page.close();
    }
  } finally {
    await browser.close();
  }
});

test("two rimo games typed on a Finnish keyboard are saved, and kept over a reload and a restart",
     { timeout: 150000 }, async () => {
  const profile = web.newProfile();
  let browser = await web.launch(profile);
  try {
    let page = await web.openPage(browser, site.url + "rimo.html");
    await playTwoGames(page);
    assert.deepEqual(await web.downloadScoreFile(browser, page, "rimo.dat"), web.bytes(twoGamesFile));

    await page.reload({ waitUntil: "load" });
    await showListAfterStart(page);
    await web.waitFor("the list's two rows", 5000, async () =>
      (await web.cells(page, 7, 22, 7)) === "31 2e 20 4d 84 6b 94" &&
      (await web.cells(page, 8, 22, 7)) === "32 2e 20 4d 84 6b 94");
    await browser.close();

    browser = await web.launch(profile);
    page = await web.openPage(browser, site.url + "rimo.html");
    await web.expectScreen(page, "intro-after-restart", "intro-rimo", 10000);
    assert.deepEqual(await web.downloadScoreFile(browser, page, "rimo.dat"), web.bytes(twoGamesFile));
    assert.deepEqual(page.errors, []);
  } finally {
    await browser.close();
  }
});
