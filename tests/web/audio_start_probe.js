// By hand, not a test: how much of an engine's first sound reaches its
// sound server. At a key the page starts a context and a 4 s tone from its
// time 0; the tone's length in the sink's recording says from which context
// time on the engine's stream was heard, and the page's log when the context
// ran. With the variables of tests/web/CMakeLists.txt:
//
//   RIMO_WEB_ENGINE=webkit node audio_start_probe.js [RATE_HZ...]
"use strict";
const fs = require("node:fs");
const path = require("node:path");
const engines = require("./engines");
const web = require("./browser");

async function probe(engine, rateHz) {
  const site = await web.serveSite({ dir: path.join(__dirname, "audio_start") });
  const dir = engines.workDir(engine);
  const sound = await engines.startSoundServer(dir, rateHz);
  const browser = await engines.launchEngine(engine, dir, { sound });
  try {
    const page = await browser.newPage();
    await page.goto(site.url + "index.html");
    await sound.record(path.join(dir, "recording.f32"));
    await page.press(["Enter"]);
    await engines.sleep(5500);  // the tone's 4 s and the context's start
    const bytes = await sound.stopRecording();
    const samples = new Float32Array(bytes.buffer, bytes.byteOffset, bytes.length >> 2);
    const loud = samples.reduce((at, x, i) => (Math.abs(x) > 0.01 ? [at[0] < 0 ? i : at[0], i] : at), [-1, -1]);
    const heardS = (loud[1] - loud[0]) / rateHz;
    const log = await page.evaluate(() => window.audioStartLog);
    const running = log.find((entry) => entry.state === "running");
    console.log(`${engine} at ${rateHz} Hz: running ${running ? running.ms : "never"} ms after the key; ` +
                `heard ${heardS.toFixed(3)} s of 4 s, from context time ${(4 - heardS).toFixed(3)} s`);
    fs.writeFileSync(path.join(web.outputDir, `${engine}-audio-start-${rateHz}.json`), JSON.stringify(log));
  } finally {
    await browser.close();
    await sound.stop();
    site.server.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

(async () => {
  const rates = process.argv.slice(2).map(Number);
  for (const rateHz of rates.length ? rates : [44100, 48000]) await probe(engines.engineName, rateHz);
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
