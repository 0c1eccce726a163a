// The web site in Debian's headless Chromium: the same screens as the
// desktop's goldens, keys as a Finnish keyboard sends them, scores kept in
// IndexedDB over reloads, restarts and two tabs, files carried in and out,
// and the tones of the desktop's schedule.
"use strict";

const assert = require("node:assert/strict");
const { spawnSync } = require("node:child_process");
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
  // The keys go to the game from the picture (a focused button takes its own).
  await page.focus("#picture");
  await web.press(page, ["Enter"]);
  await web.expectScreen(page, "waiting-again", "game-waiting-sound-off", 5000);
  await web.press(page, ["Escape"]);
}

test("the index offers both editions; both intros equal the desktop's goldens", async () => {
  const browser = await web.launch(web.newProfile());
  try {
    const index = await web.openPage(browser, site.url);
    assert.deepEqual(await index.$$eval("a", (links) => links.map((link) => link.getAttribute("href"))),
                     ["rimo.html", "vukerimo.html"]);
    assert.equal(await index.$eval("html", (html) => html.lang), "fi");
    await index.close();
    for (const edition of ["rimo", "vukerimo"]) {
      const page = await web.openPage(browser, site.url + `${edition}.html`);
      await web.expectScreen(page, `intro-${edition}`, `intro-${edition}`, 10000);
      assert.equal(await page.evaluate(() => document.activeElement.id), "picture");
      // Alt+Enter switches to full screen and is no key of the game's: the
      // intro, which any key leaves, stays.
      await page.keyboard.down("Alt");
      await page.keyboard.press("Enter");
      await page.keyboard.up("Alt");
      await web.waitFor("full screen", 5000, () => page.evaluate(() => document.fullscreenElement?.id === "stage"));
      await web.expectScreen(page, `intro-${edition}-full-screen`, `intro-${edition}`, 2000);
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
      (await web.cells(page, 7, 21, 7)) === "31 2e 20 4d 84 6b 94" &&
      (await web.cells(page, 8, 21, 7)) === "32 2e 20 4d 84 6b 94");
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

// The page's own audio output, recorded as it leaves the page: the tones at
// the two rates of sound devices. The context must be the one the page asks
// for, and the first key must start it without a warning.
for (const rateHz of [44100, 48000]) {
  test(`the tones at ${rateHz} Hz follow the desktop's schedule: 33 steps each, back to back without a gap`,
       { timeout: 90000 }, async () => {
    const browser = await web.launch(web.newProfile());
    try {
      const page = await web.openPage(browser, site.url + "rimo.html",
                                      { beforeLoad: [web.recordAudio, rateHz, true] });
      const warnings = [];
      page.on("console", (message) => { if (message.type() === "warning") warnings.push(message.text()); });
      await web.expectScreen(page, `sound-intro-${rateHz}`, "intro-rimo", 10000);
      await web.press(page, ["Enter", "Space"]);
      await web.expectScreen(page, `sound-waiting-${rateHz}`, "game-waiting-sound-on", 5000);
      // Eight presses (seven tones) alone, then forty presses far faster than
      // tones sound, so that they queue and each must start as the one before
      // it ends, the first two included; the presses beyond the key buffer's
      // fifteen are dropped.
      await web.alternate(page, 8, 150, "ArrowRight");
      await web.alternate(page, 40, 20, "ArrowRight");
      assert.deepEqual(warnings, []);
      await web.waitFor("the time up", 30000, () => web.cellsLit(page, 14, 15, 12));
      assert.equal(await web.cells(page, 14, 15, 12), namePrompt);
      const score = Number(await web.cellText(page, 10, 20, 6));
      const recording = path.join(web.outputDir, `tones-${rateHz}.f32`);
      fs.writeFileSync(recording, await web.recordedSamples(page));
      const check = spawnSync(web.toneCheck, [recording, String(rateHz), "1.5", String(score), String(score - 8)]);
      assert.equal(check.status, 0, `${check.stdout}${check.stderr}`);
      assert.deepEqual(await page.evaluate(() => window.rimoAudio.contexts),
                       [{ rate: rateHz, latencyHint: "interactive" }]);
      assert.deepEqual(page.errors, []);
    } finally {
      await browser.close();
    }
  });
}

test("the waiting screens leave the processor idle", { timeout: 60000 }, async () => {
  const browser = await web.launch(web.newProfile());
  try {
    const page = await web.openPage(browser, site.url + "vukerimo.html");
    await web.expectScreen(page, "idle-intro", "intro-vukerimo", 10000);
    // A wait that polled would cost a tenth of a core at the least.
    assert.ok((await web.mainThreadShare(page, 2000)) < 0.05, "the intro keeps the main thread busy");
    await web.press(page, ["Enter"]);
    await web.waitFor("the game screen", 5000, () => web.cellsLit(page, 8, 1, 20));
    assert.ok((await web.mainThreadShare(page, 2000)) < 0.05, "the game screen keeps the main thread busy");
  } finally {
    await browser.close();
  }
});

const offeredFile = "Liisa\r\n 50 \r\n\x8e\x84ni\r\n 7 \r\n";

test("a score file is loaded only when it reads and the player confirms", { timeout: 60000 }, async () => {
  const browser = await web.launch(web.newProfile());
  try {
    const page = await web.openPage(browser, site.url + "rimo.html");
    await web.expectScreen(page, "load-intro", "intro-rimo", 10000);
    // A name without its score: the reader runs out of data (62).
    const broken = await web.offerScoreFile(page, web.scoreFile("broken.dat", "Liisa\r\n"));
    assert.match(broken, /ei voi lukea.*62/);
    assert.match(await web.offerScoreFile(page, web.scoreFile("offered.dat", offeredFile), "dismiss"), /ei korvattu/);
    await page.click("#download");
    await web.waitFor("the answer to the download", 5000, async () =>
      /ei ole vielä/.test(await page.$eval("#status", (status) => status.textContent)));
    assert.match(await web.offerScoreFile(page, web.scoreFile("offered.dat", offeredFile), "accept"), /tuotu: 2/);
    assert.deepEqual(await web.downloadScoreFile(browser, page, "rimo.dat"), web.bytes(offeredFile));
    await showListAfterStart(page);
    await web.waitFor("the loaded list", 5000, async () =>
      (await web.cells(page, 7, 21, 8)) === "31 2e 20 4c 69 69 73 61" &&
      (await web.cells(page, 8, 21, 7)) === "32 2e 20 8e 84 6e 69");
    assert.deepEqual(page.errors, []);
  } finally {
    await browser.close();
  }
});

// One point in a rimo game, then the name.
async function playOnePoint(page, name) {
  await web.expectScreen(page, `intro-${name}`, "intro-rimo", 10000);
  await web.press(page, ["Enter"]);
  await web.expectScreen(page, `waiting-${name}`, "game-waiting-sound-off", 5000);
  await web.press(page, ["ArrowLeft"]);
}

const namePrompt = "41 6e 6e 61 20 6e 69 6d 65 73 69 3a";  // "Anna nimesi:"

async function enterName(page, name) {
  await web.waitFor("the time up", 30000, async () =>
    (await web.cellsLit(page, 14, 15, 12)) && (await web.cells(page, 14, 15, 12)) === namePrompt);
  await web.typeFinnish(page, name);
  await web.press(page, ["Enter"]);
}

test("two tabs saving at once keep both scores; a failed flush keeps the previous ones",
     { timeout: 120000 }, async () => {
  const browser = await web.launch(web.newProfile());
  try {
    const first = await web.openPage(browser, site.url + "rimo.html");
    const second = await web.openPage(browser, site.url + "rimo.html", { ownWindow: true });
    await playOnePoint(first, "first");
    await playOnePoint(second, "second");
    await Promise.all([enterName(first, "Åke"), enterName(second, "Öljy")]);
    // The tab that saved second merged into the other's file: its list has both.
    await web.waitFor("the lists", 10000, async () =>
      (await web.cellsLit(first, 7, 21, 1)) && (await web.cellsLit(second, 7, 21, 1)) &&
      ((await web.cells(first, 8, 21, 1)) === "32" || (await web.cells(second, 8, 21, 1)) === "32"));
    // The other tab's list reads the file anew when it is shown again: a new
    // game left with Esc.
    for (const page of [first, second]) {
      await web.press(page, ["Enter"]);
      await web.waitFor("the game screen", 5000, async () => !(await web.cellsLit(page, 7, 21, 1)));
      await web.press(page, ["Escape"]);
    }
    await web.waitFor("both lists with both", 5000, async () =>
      (await web.cells(first, 8, 21, 1)) === "32" && (await web.cells(second, 8, 21, 1)) === "32");
    const both = (await web.downloadScoreFile(browser, first, "rimo.dat")).toString("latin1");
    assert.deepEqual(both.split("\r\n").filter((line, i) => i % 2 === 0).sort(),
                     ["", "\x8fke", "\x99ljy"]);

    // IndexedDB refuses every write from now on, as a full disk would.
    await first.evaluate(() => {
      IDBObjectStore.prototype.put = () => { throw new DOMException("full", "QuotaExceededError"); };
    });
    await first.focus("#picture");
    await web.press(first, ["Enter", "ArrowRight"]);
    await enterName(first, "X");
    let shown = [];
    await web.waitFor("the failure on the screen", 5000, async () =>
      (shown = await web.screenText(first)).includes("Hit any key to return to system"));
    assert.ok(shown.some((row) => /^Device I\/O error in saveScore/.test(row)), shown.join("\n"));
    await web.press(first, ["Space"]);
    await web.waitFor("the end of the run", 5000, async () =>
      (await first.$eval("#notice", (notice) => !notice.hidden && notice.textContent)).includes("Peli päättyi"));
    assert.equal(await first.evaluate(() => RimoPage.exitStatus), 1, "a failure shown is not a normal end");
    assert.equal((await web.downloadScoreFile(browser, second, "rimo.dat")).toString("latin1"), both);
  } finally {
    await browser.close();
  }
});

// With site data blocked the browser refuses the lock (SecurityError): the
// save fails as storage that cannot be used, never as a save held elsewhere.
test("storage denied fails the save as the storage's failure, with no claim of another save",
     { timeout: 60000 }, async () => {
  const browser = await web.launch(web.newProfile());
  try {
    const page = await web.openPage(browser, site.url + "rimo.html");
    await page.evaluate(() => {
      navigator.locks.request = () => Promise.reject(new DOMException("The operation is insecure.", "SecurityError"));
    });
    await playOnePoint(page, "denied");
    await enterName(page, "X");
    let shown = [];
    await web.waitFor("the failure on the screen", 15000, async () =>
      (shown = await web.screenText(page)).includes("Hit any key to return to system"));
    assert.ok(shown.some((row) => /^Device I\/O error in saveScore/.test(row)), shown.join("\n"));
    assert.ok(!shown.some((row) => /toinen tallennus|Another save/.test(row)), shown.join("\n"));
  } finally {
    await browser.close();
  }
});

// A site of VERSION in DIR: the built site with a mark of its version in the
// page's first script and in the game's, and its worker written anew by the
// build's own step, every file dated as its build, weeks back (v1 40 days,
// v2 30), as files copied with their times are: a browser may keep such a
// file for days without asking.
const sourceDir = path.resolve(__dirname, "../..");
const builtAt = (version) => new Date(Date.now() - (50 - 10 * version) * 24 * 3600 * 1000);

function writeVersion(dir, version, names) {
  const staged = fs.mkdtempSync(path.join(web.outputDir, `site-v${version}-`));
  fs.cpSync(process.env.RIMO_WEB_SITE, staged, { recursive: true });
  fs.appendFileSync(path.join(staged, "rimo_page.js"), `\nwindow.rimoPageVersion = ${version};\n`);
  fs.appendFileSync(path.join(staged, "rimo.js"), `\nwindow.rimoGameVersion = ${version};\n`);
  const made = spawnSync("cmake", [`-DSITE_DIR=${staged}`,
                                   `-DTEMPLATE=${sourceDir}/src/platform/web/site/rimo_sw.js.in`,
                                   "-P", `${sourceDir}/cmake/site_worker.cmake`]);
  assert.equal(made.status, 0, `${made.stderr}`);
  fs.mkdirSync(dir, { recursive: true });
  for (const name of names || fs.readdirSync(staged)) {
    fs.copyFileSync(path.join(staged, name), path.join(dir, name));
    fs.utimesSync(path.join(dir, name), builtAt(version), builtAt(version));
  }
}

// Each visit in a tab of its own, the one before it closed.
async function visit(browser, url) {
  const page = await web.openPage(browser, url);
  await web.expectScreen(page, "version-intro", "intro-rimo", 10000);
  const versions = await page.evaluate(() => [window.rimoPageVersion, window.rimoGameVersion]);
  return { page, versions };
}

// Until the worker of the latest site has installed, or its install failed.
async function settledWorker(page) {
  await page.evaluate(async () => {
    const registration = await navigator.serviceWorker.ready;
    await registration.update().catch(() => {});
    for (;;) {
      const installing = registration.installing;
      if (!installing) return;
      await new Promise((resolve) => installing.addEventListener("statechange", resolve, { once: true }));
    }

  });
}

test("a new version of the site is used whole or not at all, past a server's heuristic caching",
     { timeout: 120000 }, async () => {
  const served = fs.mkdtempSync(path.join(web.outputDir, "served-"));
  writeVersion(served, 1);
  const server = await web.serveSite({ dir: served, lastModified: true });
  const browser = await web.launch(web.newProfile());
  try {
    let { page, versions } = await visit(browser, server.url + "rimo.html");
    assert.deepEqual(versions, [1, 1]);
    await settledWorker(page);
    await page.close();

    // A server halfway through its update: v2's worker beside v1's files.
    writeVersion(served, 2, ["rimo_sw.js"]);
    ({ page, versions } = await visit(browser, server.url + "rimo.html"));
    assert.deepEqual(versions, [1, 1], "the first visit after the update runs the old version");
    await settledWorker(page);
    await page.close();
    ({ page, versions } = await visit(browser, server.url + "rimo.html"));
    assert.deepEqual(versions, [1, 1], "a worker installed from a half-updated server");
    await page.close();

    // The update complete, dated as old as the files it replaces.
    writeVersion(served, 2);
    ({ page, versions } = await visit(browser, server.url + "rimo.html"));
    assert.deepEqual(versions, [1, 1]);
    await settledWorker(page);
    await page.close();
    ({ page, versions } = await visit(browser, server.url + "rimo.html"));
    assert.deepEqual(versions, [2, 2], "the version after the update is not v2 whole");
    assert.deepEqual(page.errors, []);
  } finally {
    await browser.close();
    server.server.close();
  }
});
