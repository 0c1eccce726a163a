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

// An audio output that records: a device at 48 kHz that pulls the page's
// script processor in real time, and keeps silence while nothing is
// connected, so the recording has the tones where they sounded.
function installRecordingAudio() {
  const rate = 48000;
  window.rimoRecording = [];
  class RecordingAudioContext {
    constructor() {
      this.sampleRate = rate;
      this.state = "running";
      this.destination = {};
      const started = performance.now();
      let produced = 0;
      setInterval(() => {
        while (produced < ((performance.now() - started) / 1000) * rate) {
          const node = this.node;
          const block = new Float32Array(node ? node.bufferSize : 128);
          if (node && node.connected && node.onaudioprocess) {
            node.onaudioprocess({ outputBuffer: { getChannelData: () => block } });
          }
          window.rimoRecording.push(block);
          produced += block.length;
        }
      }, 5);
    }
    createScriptProcessor(bufferSize) {
      this.node = { bufferSize, connected: false, onaudioprocess: null,
                    connect() { this.connected = true; }, disconnect() { this.connected = false; } };
      return this.node;
    }
    resume() { return Promise.resolve(); }
    suspend() { return Promise.resolve(); }
  }
  window.AudioContext = RecordingAudioContext;
}

test("the tones follow the desktop's schedule: 33 steps each, back to back without a gap",
     { timeout: 90000 }, async () => {
  const browser = await web.launch(web.newProfile());
  try {
    const page = await web.openPage(browser, site.url + "rimo.html", { beforeLoad: installRecordingAudio });
    await web.expectScreen(page, "sound-intro", "intro-rimo", 10000);
    await web.press(page, ["Enter", "Space"]);
    await web.expectScreen(page, "sound-waiting", "game-waiting-sound-on", 5000);
    // Eight tones alone, then forty presses far faster than tones sound, so
    // that they queue and each must start as the one before it ends; the
    // presses beyond the key buffer's fifteen are dropped.
    await web.alternate(page, 8, 150, "ArrowRight");
    await web.alternate(page, 40, 20, "ArrowRight");
    await web.waitFor("the time up", 30000, () => web.cellsLit(page, 14, 15, 12));
    assert.equal(await web.cells(page, 14, 15, 12), "41 6e 6e 61 20 6e 69 6d 65 73 69 3a");
    const score = Number(Buffer.from((await web.cells(page, 10, 20, 6)).split(" ").map((h) => parseInt(h, 16)))
                             .toString("latin1").trim());
    await web.sleep(300);
    const samples = await page.evaluate(() => {
      const all = new Float32Array(window.rimoRecording.reduce((n, b) => n + b.length, 0));
      let at = 0;
      for (const block of window.rimoRecording) { all.set(block, at); at += block.length; }
      const bytes = new Uint8Array(all.buffer);
      let text = "";
      for (let i = 0; i < bytes.length; i += 32768) {
        text += String.fromCharCode(...bytes.subarray(i, i + 32768));
      }
      return btoa(text);
    });
    const recording = path.join(web.outputDir, "tones.f32");
    fs.writeFileSync(recording, Buffer.from(samples, "base64"));
    execFileSync(web.toneCheck, [recording, "48000", "1.5", String(score), "20"], { stdio: "pipe" });
    assert.deepEqual(page.errors, []);
  } finally {
    await browser.close();
  }
});
