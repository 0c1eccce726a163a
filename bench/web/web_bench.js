// The web site's figures in Debian's headless Chromium on 127.0.0.1, each
// printed beside its limit, "within" or "OVER THE LIMIT" as the native
// probes print them; a figure over its limit is reported, and only a
// benchmark that cannot run exits non-zero:
//   - page load (navigation start, cache off) to the whole intro on the
//     canvas: the intro's last row upload, once the canvas equals the golden;
//   - each edition's files compressed with gzip -9;
//   - the main thread's share of a core on every waiting screen and in a
//     running game, from Chromium's own task accounting;
//   - key -> count: keydown to the upload of the row that shows the new
//     score, in milliseconds and in the page's animation frames;
//   - key -> sound: keydown to the moment the tone's first sample is heard
//     (its frame at the page's output, on the page's clock by the audio
//     context's output time stamp), against a minimal page that starts an
//     oscillator on keydown, measured the same way in the same run.
//
//   node bench/web/web_bench.js   (RIMO_WEB_SITE, RIMO_GOLDEN_DIR, RIMO_E2E_TOOLS set)
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const zlib = require("node:zlib");
const web = require("../../tests/web/browser.js");
const { floorTone, report } = require("./figures.js");

const siteDir = process.env.RIMO_WEB_SITE;
const loadRuns = 10;

const quantile = (values, q) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(q * values.length))];

// Every canvas upload, timed, for the page's own measuring (none of this is
// in the page itself).
function recordUploads() {
  window.rimoUploads = [];
  window.rimoKeys = [];
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (image, x, y) {
    put.call(this, image, x, y);
    window.rimoUploads.push({ at: performance.now(), first: y, last: y + image.height - 1 });
  };
  document.addEventListener("keydown", (event) => window.rimoKeys.push(event.timeStamp), true);
}

// The page's animation frames, timed from now on (this costs processor time
// of its own, so only while keys are measured).
function timeFrames() {
  window.rimoFrames = [];
  const frame = (at) => { window.rimoFrames.push(at); requestAnimationFrame(frame); };
  requestAnimationFrame(frame);
}

async function pageLoad(browser, site, edition) {
  const times = [];
  for (let run = 0; run < loadRuns; ++run) {
    const page = await browser.newPage();
    await page.setCacheEnabled(false);
    await page.evaluateOnNewDocument(recordUploads);
    await page.goto(site.url + `${edition}.html`, { waitUntil: "load" });
    await web.expectScreen(page, `bench-intro-${edition}`, `intro-${edition}`, 10000);
    const uploads = await page.evaluate(() => window.rimoUploads.map((upload) => upload.at));
    times.push(Math.max(...uploads));
    await page.close();
  }
  report(`page load -> whole intro, ${edition} p50 / max (${loadRuns} cold loads)`,
         `${quantile(times, 0.5).toFixed(1)} / ${Math.max(...times).toFixed(1)} ms`, "<= 300 ms",
         Math.max(...times) <= 300);
}

function siteSize(edition) {
  // The page's scripts as the page names them.
  const page = fs.readFileSync(path.join(siteDir, `${edition}.html`), "utf8");
  const scripts = [...page.matchAll(/<script src="([^"]+)"/g)].map((match) => match[1]);
  const files = [`${edition}.html`, `${edition}.js`, `${edition}.wasm`, ...scripts, "rimo_sound.js", "rimo_page.css"];
  let total = 0;
  for (const file of files) total += zlib.gzipSync(fs.readFileSync(path.join(siteDir, file)), { level: 9 }).length;
  report(`${edition}'s files gzip -9 (${files.length} files)`, `${(total / 1024).toFixed(1)} KiB`,
         "<= 300 KB", total <= 300 * 1000);
}

function reportShare(what, share, limit) {
  report(`main thread, ${what}`, `${(share * 100).toFixed(2)} %`, `< ${limit} %`, share * 100 < limit);
}

// Key -> the upload that shows the count: the score is on row 10 (pixel rows
// 144..159); each press is made once the last one was shown. Held to the
// frames: the count is on the screen by the first animation frame after the
// key (as the desktop's counts by the first refresh), whatever the
// milliseconds between the key and that frame's upload.
const keyPresses = 200;
async function keyToCount(page) {
  const delays = [];
  const frames = [];
  await page.evaluate(timeFrames);
  for (let i = 0; i < keyPresses; ++i) {
    const uploadsBefore = await page.evaluate(() => window.rimoUploads.length);
    await page.keyboard.press(i % 2 ? "ArrowLeft" : "ArrowRight");
    await web.waitFor("the count on the canvas", 2000, () => page.evaluate((n) =>
      window.rimoUploads.slice(n).some((u) => u.first <= 159 && u.last >= 144), uploadsBefore));
    const seen = await page.evaluate((n) => {
      const key = window.rimoKeys[window.rimoKeys.length - 1];
      const shown = window.rimoUploads.slice(n).find((u) => u.first <= 159 && u.last >= 144);
      // Animation frames begun after the key, up to the one that uploaded the count.
      const framesUntil = window.rimoFrames.filter((at) => at > key && at <= shown.at).length;
      return { ms: shown.at - key, frames: Math.max(1, framesUntil) };
    }, uploadsBefore);
    delays.push(seen.ms);
    frames.push(seen.frames);
    await web.sleep(30 + Math.random() * 40);
  }
  const frameTimes = await page.evaluate(() => window.rimoFrames.slice(-120));
  const intervals = frameTimes.slice(1).map((at, i) => at - frameTimes[i]);
  const frameMs = quantile(intervals, 0.5);
  console.log(`  ${`keydown -> count uploaded, p50 / max (${keyPresses} presses)`.padEnd(62)} ` +
              `${quantile(delays, 0.5).toFixed(1)} / ${Math.max(...delays).toFixed(1)} ms` +
              `${"".padEnd(8)} one animation frame ${frameMs.toFixed(1)} ms`);
  report(`keydown -> the frame that shows the count, max (${keyPresses} presses)`,
         `${Math.max(...frames)} frames`, "<= 1 frame", Math.max(...frames) <= 1);
}

// The floor of key -> sound: a page that does nothing but start a tone on
// keydown, its audio context made at load with the same latency hint.
const floorPage = `<!doctype html><meta charset="utf-8"><title>key to sound</title><script>
const audio = new AudioContext({ latencyHint: "interactive" });
document.addEventListener("keydown", () => {
  ${floorTone}
});
</script>`;

function recordKeys() {
  window.rimoKeys = [];
  document.addEventListener("keydown", (event) => window.rimoKeys.push(event.timeStamp), true);
}

async function soundPage(browser, url) {
  const page = await browser.newPage();
  await page.setRequestInterception(true);
  page.on("request", (request) => {
    if (request.url().endsWith("/bench-floor.html")) {
      request.respond({ status: 200, contentType: "text/html", body: floorPage });
    } else {
      request.continue();
    }
  });
  await page.evaluateOnNewDocument(recordKeys);
  await page.evaluateOnNewDocument(web.recordAudio, 0, false);
  await page.goto(url, { waitUntil: "load" });
  return page;
}

// Presses 150 to 350 ms apart (random), so that each tone follows silence and
// keys fall at every phase of the audio's buffers; each is timed from its
// keydown to the next sound that starts.
async function keyToSound(page, presses) {
  const delays = [];
  for (let i = 0; i < presses; ++i) {
    const heard = await page.evaluate(() => window.rimoAudio.onsets.length);
    await page.keyboard.press(i % 2 ? "ArrowLeft" : "ArrowRight");
    await web.waitFor("the sound", 2000, () =>
      page.evaluate((n) => window.rimoAudio.onsets.length > n, heard));
    delays.push(await page.evaluate((n) => window.rimoAudio.onsets[n].at - window.rimoKeys.at(-1), heard));
    await web.sleep(150 + Math.random() * 200);
  }
  return delays;
}

async function soundLatency(browser, site) {
  const presses = 40;
  const floor = await soundPage(browser, site.url + "bench-floor.html");
  await web.waitFor("the floor page's audio", 5000, () => floor.evaluate(() =>
    window.rimoAudio.contexts.length === 1 && document.readyState === "complete"));
  await web.sleep(500);
  const floorDelays = await keyToSound(floor, presses);
  await floor.close();

  const game = await soundPage(browser, site.url + "vukerimo.html");
  await web.expectScreen(game, "bench-sound-intro", "intro-vukerimo", 10000);
  await web.press(game, ["Enter", "Space"]);
  // The page's switch shows the game screen's sound state.
  await web.waitFor("the game screen with sound on", 5000, () =>
    game.$eval("#sound", (button) => button.getAttribute("aria-pressed") === "true"));
  // The first arrow starts the game and scores without a tone.
  await web.press(game, ["ArrowLeft"]);
  await web.sleep(300);
  const gameDelays = await keyToSound(game, presses);
  const rate = await game.evaluate(() => window.rimoAudio.contexts[0].rate);
  // What the tones add to the running game's main thread.
  const pressing = (async () => {
    for (let i = 0; i < 50; ++i) {
      await game.keyboard.press(i % 2 ? "ArrowLeft" : "ArrowRight");
      await web.sleep(100);
    }
  })();
  const share = await web.mainThreadShare(game, 5000);
  await pressing;
  await game.close();

  const p50 = (values) => quantile(values, 0.5);
  const p90 = (values) => quantile(values, 0.9);
  console.log(`  ${`key -> sound, minimal page, median / p90 (${presses} presses)`.padEnd(62)} ` +
              `${p50(floorDelays).toFixed(2)} / ${p90(floorDelays).toFixed(2)} ms`);
  console.log(`  ${`key -> sound, vukerimo at ${rate} Hz, median / p90 (${presses} presses)`.padEnd(62)} ` +
              `${p50(gameDelays).toFixed(2)} / ${p90(gameDelays).toFixed(2)} ms`);
  const over = p50(gameDelays) - p50(floorDelays);
  report("key -> sound, vukerimo - minimal page, median", `${over >= 0 ? "+" : ""}${over.toFixed(2)} ms`,
         "<= 6 ms", over <= 6);
  reportShare("running game with sound on, 10 presses a second (5 s)", share, 4);
}

async function processorAndKeys(browser, site) {
  const page = await web.openPage(browser, site.url + "vukerimo.html", { beforeLoad: recordUploads });
  await web.expectScreen(page, "bench-cpu-intro", "intro-vukerimo", 10000);
  reportShare("intro (5 s)", await web.mainThreadShare(page, 5000), 1);
  await web.press(page, ["Enter"]);
  await web.waitFor("the game screen", 5000, () => web.cellsLit(page, 8, 1, 20));
  reportShare("game screen waiting for the first arrow (5 s)", await web.mainThreadShare(page, 5000), 1);
  await web.press(page, ["ArrowLeft"]);
  reportShare("running game without presses (5 s)", await web.mainThreadShare(page, 5000), 5);
  const pressing = (async () => {
    for (let i = 0; i < 50; ++i) {
      await page.keyboard.press(i % 2 ? "ArrowLeft" : "ArrowRight");
      await web.sleep(100);
    }
  })();
  reportShare("running game, 10 presses a second (5 s)", await web.mainThreadShare(page, 5000), 4);
  await pressing;
  await keyToCount(page);
  await page.reload({ waitUntil: "load" });
  await web.expectScreen(page, "bench-cpu-intro-again", "intro-vukerimo", 10000);
  await web.press(page, ["Enter"]);
  await web.waitFor("the game screen", 5000, () => web.cellsLit(page, 8, 1, 20));
  await web.press(page, ["Escape"]);
  await web.waitFor("the score list", 5000, () => web.cellsLit(page, 6, 17, 1));
  reportShare("score list (5 s)", await web.mainThreadShare(page, 5000), 1);
  await page.close();
}

// The baseline of the running game's figures: an empty page that only wakes
// every hundredth, as the game's polls do.
async function timerLoopShare(browser) {
  const page = await browser.newPage();
  await page.goto("about:blank");
  await page.evaluate(() => { const tick = () => setTimeout(tick, 10); tick(); });
  const share = await web.mainThreadShare(page, 5000);
  console.log(`  ${"baseline: empty page waking every 10 ms (5 s)".padEnd(62)} ${(share * 100).toFixed(2)} %`);
  await page.close();
}

async function nameEntryShare(browser, site) {
  const page = await web.openPage(browser, site.url + "rimo.html");
  await web.expectScreen(page, "bench-cpu-rimo-intro", "intro-rimo", 10000);
  await web.press(page, ["Enter", "ArrowLeft"]);
  await web.waitFor("the time up", 30000, () => web.cellsLit(page, 14, 15, 12));
  reportShare("name entry (5 s)", await web.mainThreadShare(page, 5000), 1);
  await page.close();
}

(async () => {
  const site = await web.serveSite();
  const browser = await web.launch(web.newProfile());
  try {
    console.log(`Web site ${siteDir}, ${await browser.version()}, headless, 127.0.0.1`);
    siteSize("rimo");
    siteSize("vukerimo");
    await pageLoad(browser, site, "rimo");
    await pageLoad(browser, site, "vukerimo");
    await timerLoopShare(browser);
    await processorAndKeys(browser, site);
    await nameEntryShare(browser, site);
    await soundLatency(browser, site);
  } finally {
    await browser.close();
    site.server.close();
  }
  process.exit(0);
})().catch((error) => {
  console.error("web_bench:", error);
  process.exit(2);
});
