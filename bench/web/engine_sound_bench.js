// Key -> sound in Firefox ESR and WebKitGTK, each playing into a PulseAudio
// null sink of its own: keydown to the moment the tone's first sample is
// heard (its frame at the page's output, on the page's clock by the audio
// context's output time stamp), for vukerimo against a minimal page that
// starts an oscillator on keydown, measured the same way in the same engine
// in the same run; printed beside the limit as web_bench does for Chromium.
// The recorder goes into each page once it has loaded (WebDriver has no
// script before load): both pages make their audio context at the first key.
//
//   node bench/web/engine_sound_bench.js   (RIMO_WEB_SITE, RIMO_GOLDEN_DIR, RIMO_E2E_TOOLS set)
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const web = require("../../tests/web/browser.js");
const engines = require("../../tests/web/engines.js");

const presses = 40;
const quantile = (values, q) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(q * values.length))];

function report(what, measured, limit, within) {
  console.log(`  ${what.padEnd(62)} ${measured.padEnd(22)} ${limit.padEnd(32)} ${within ? "within" : "OVER THE LIMIT"}`);
}

// The floor: nothing but an oscillator started on keydown, its context made
// at the first key with the same latency hint, as the game's is.
const floorPage = `<!doctype html><meta charset="utf-8"><title>key to sound</title><script>
let audio = null;
document.addEventListener("keydown", () => {
  if (!audio) audio = new AudioContext({ latencyHint: "interactive" });
  const tone = audio.createOscillator();
  tone.type = "square";
  tone.frequency.value = 440;
  tone.connect(audio.destination);
  tone.start();
  tone.stop(audio.currentTime + 0.0566);
});
</script>`;

function recordKeys() {
  window.rimoKeys = [];
  document.addEventListener("keydown", (event) => window.rimoKeys.push(event.timeStamp), true);
}

async function instrument(page) {
  await page.evaluate(recordKeys);
  await page.evaluate(web.recordAudio, 0, false);
}

// Presses 150 to 350 ms apart (random), so that each tone follows silence;
// each is timed from its keydown to the next sound that starts.
async function keyToSound(page) {
  const delays = [];
  for (let i = 0; i < presses; ++i) {
    const heard = await page.evaluate(() => window.rimoAudio.onsets.length);
    await page.press(i % 2 ? "ArrowLeft" : "ArrowRight");
    await web.waitFor("the sound", 3000, () => page.evaluate((n) => window.rimoAudio.onsets.length > n, heard));
    delays.push(await page.evaluate((n) => window.rimoAudio.onsets[n].at - window.rimoKeys[window.rimoKeys.length - 1], heard));
    await engines.sleep(150 + Math.random() * 200);
  }
  return delays;
}

async function measure(engine, site, floorUrl) {
  const dir = engines.workDir(`bench-${engine}`);
  const sound = await engines.startSoundServer(dir, 48000);
  const browser = await engines.launchEngine(engine, dir, { sound });
  try {
    const floor = await browser.newPage();
    await floor.goto(floorUrl);
    await instrument(floor);
    // The first key makes the context; its device settles before the presses.
    await floor.press("Enter");
    await engines.sleep(1500);
    const floorDelays = await keyToSound(floor);

    const game = await browser.newPage();
    await game.goto(site.url + "vukerimo.html");
    await web.expectScreen(game, `bench-${engine}-intro`, "intro-vukerimo", 15000);
    await instrument(game);
    await game.press(["Enter", "Space"]);
    await web.waitFor("the game screen with sound on", 5000, () =>
      game.evaluate(() => document.getElementById("sound").getAttribute("aria-pressed") === "true"));
    // The first arrow starts the game and scores without a tone.
    await game.press("ArrowLeft");
    await engines.sleep(1500);
    const gameDelays = await keyToSound(game);
    const rate = await game.evaluate(() => window.rimoAudio.contexts[0].rate);

    const p50 = (values) => quantile(values, 0.5);
    const p90 = (values) => quantile(values, 0.9);
    console.log(`  ${`${engine}: key -> sound, minimal page, median / p90 (${presses} presses)`.padEnd(62)} ` +
                `${p50(floorDelays).toFixed(2)} / ${p90(floorDelays).toFixed(2)} ms`);
    console.log(`  ${`${engine}: key -> sound, vukerimo at ${rate} Hz, median / p90`.padEnd(62)} ` +
                `${p50(gameDelays).toFixed(2)} / ${p90(gameDelays).toFixed(2)} ms`);
    const over = p50(gameDelays) - p50(floorDelays);
    report(`${engine}: key -> sound, vukerimo - minimal page, median`, `${over >= 0 ? "+" : ""}${over.toFixed(2)} ms`,
           "<= 6 ms", over <= 6);
  } finally {
    await browser.close();
    await sound.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

(async () => {
  const site = await web.serveSite();
  const floorDir = fs.mkdtempSync(path.join(web.outputDir, "floor-"));
  fs.writeFileSync(path.join(floorDir, "index.html"), floorPage);
  const floor = await web.serveSite({ dir: floorDir });
  try {
    for (const engine of ["firefox", "webkit"]) await measure(engine, site, floor.url);
  } finally {
    site.server.close();
    floor.server.close();
  }
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
