// Key -> tone in Firefox ESR and WebKitGTK, taken from outside the engine:
// from the moment the driver sends the key to the tone's first sample in the
// recording of the engine's own PulseAudio null sink. Nothing goes into the
// page. vukerimo is measured against a minimal page that starts an
// oscillator on keydown, in the same engine, sink and recording, so that
// the difference cancels what the path from the driver to the page and from
// the sink to the recorder adds; printed beside its limit as web_bench
// prints Chromium's. A third page plays its square through an audio worklet
// as the game does: WebKitGTK's worklet path alone costs tens of
// milliseconds that its oscillator does not, and this line tells that from
// what the game's own code adds.
//
// The recording's clock: parec hands over the sink's monitor in pieces of
// about 10 ms; each piece's last sample was rendered no later than the piece
// came in. The earliest arrival, over the whole recording, against the
// number of samples so far gives the line from sample to time (a null sink
// renders by the system's clock, so there is no drift to fit).
//
//   node bench/web/engine_sound_bench.js   (RIMO_WEB_SITE, RIMO_GOLDEN_DIR, RIMO_E2E_TOOLS set)
//   RIMO_BENCH_ENGINES="firefox webkit chromium" for others than the two
"use strict";

const { spawn } = require("node:child_process");
const fs = require("node:fs");
const http = require("node:http");
const { performance } = require("node:perf_hooks");
const web = require("../../tests/web/browser.js");
const engines = require("../../tests/web/engines.js");
const { floorTone, report } = require("./figures.js");

const presses = 40;
const rateHz = 48000;
const quantile = (values, q) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(q * values.length))];

// The floor: nothing but an oscillator started on keydown, its context made
// at the first key with the same latency hint, as the game's is (neither
// engine lets a context run before a key).
const floorPage = `<!doctype html><meta charset="utf-8"><title>key to sound</title><script>
let audio = null;
document.addEventListener("keydown", () => {
  if (!audio) {
    audio = new AudioContext({ latencyHint: "interactive" });
    return;
  }
  ${floorTone}
});
</script>`;

// The same through an audio worklet, as the game plays: a square wave the
// worklet starts when the keydown's message comes. It tells what the
// engine's worklet path costs from what the game's own code does.
const workletFloorPage = `<!doctype html><meta charset="utf-8"><title>key to sound, worklet</title><script>
const player = \`
class Square extends AudioWorkletProcessor {
  constructor() { super(); this.left = 0; this.port.onmessage = () => { this.left = Math.round(0.0566 * sampleRate); }; }
  process(inputs, outputs) {
    const out = outputs[0][0];
    for (let i = 0; i < out.length; ++i, --this.left) out[i] = this.left > 0 ? (Math.floor(currentFrame / 54.5 + i / 54.5) % 2 ? 0.2 : -0.2) : 0;
    return true;
  }
}
registerProcessor("square", Square);\`;
let audio = null;
let node = null;
document.addEventListener("keydown", () => {
  if (!audio) {
    audio = new AudioContext({ latencyHint: "interactive" });
    audio.audioWorklet.addModule(URL.createObjectURL(new Blob([player], { type: "text/javascript" }))).then(() => {
      node = new AudioWorkletNode(audio, "square", { numberOfInputs: 0, outputChannelCount: [1] });
      node.connect(audio.destination);
    });
    return;
  }
  if (node) node.port.postMessage(0);
});
</script>`;

function serveFloor() {
  const server = http.createServer((request, response) => {
    response.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
    response.end(request.url.includes("worklet") ? workletFloorPage : floorPage);
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () =>
    resolve({ server, url: `http://127.0.0.1:${server.address().port}/bench-floor.html` })));
}

// The sink's monitor as it comes in, with the time of each sample.
function recordSink(sound) {
  const recorder = spawn("parec", ["--device=rimo_engine.monitor", "--raw", "--format=float32le",
                                   `--rate=${rateHz}`, "--channels=1", "--latency-msec=10"],
                         { env: sound.env, stdio: ["ignore", "pipe", "ignore"] });
  const pieces = [];
  let bytes = 0;
  let offsetMs = Infinity;
  recorder.stdout.on("data", (piece) => {
    const now = performance.now();
    pieces.push(piece);
    bytes += piece.length;
    offsetMs = Math.min(offsetMs, now - (bytes / 4 / rateHz) * 1000);
  });
  const exited = new Promise((resolve) => recorder.on("exit", resolve));
  return {
    async stop() {
      recorder.kill("SIGTERM");
      await exited;
      const all = Buffer.concat(pieces);
      const samples = new Float32Array(all.buffer, all.byteOffset, Math.floor(all.length / 4));
      return { samples, timeOf: (i) => offsetMs + (i / rateHz) * 1000 };
    },
  };
}

// Each sound after 20 ms of silence: its first sample's time.
function onsets({ samples, timeOf }) {
  const found = [];
  let quiet = Infinity;
  for (let i = 0; i < samples.length; ++i) {
    if (Math.abs(samples[i]) < 1e-3) { ++quiet; continue; }
    if (quiet > 0.02 * rateHz) found.push(timeOf(i));
    quiet = 0;
  }
  return found;
}

// Presses 150 to 350 ms apart (random), so that each tone follows silence
// and keys fall at every phase of the engine's buffers; the time each key
// was sent.
async function pressAll(page) {
  const sent = [];
  for (let i = 0; i < presses; ++i) {
    sent.push(performance.now());
    await page.press(i % 2 ? "ArrowLeft" : "ArrowRight");
    await engines.sleep(150 + Math.random() * 200);
  }
  return sent;
}

// Each key to the first sound after it and before the next key; a key
// without one is counted, not timed.
function delays(sent, heard) {
  const times = [];
  let missing = 0;
  sent.forEach((at, i) => {
    const next = i + 1 < sent.length ? sent[i + 1] : Infinity;
    const onset = heard.find((time) => time > at && time < next);
    if (onset === undefined) ++missing;
    else times.push(onset - at);
  });
  return { times, missing };
}

async function floorPresses(page, url) {
  await page.goto(url);
  // The first key makes the context; its device settles before the presses.
  await page.press("Enter");
  await web.waitFor("the floor's audio running", 5000, () => page.evaluate(() =>
    audio !== null && audio.state === "running" && (!document.title.includes("worklet") || node !== null)));
  await engines.sleep(1000);
  return pressAll(page);
}

async function measure(engine, site, floorUrl) {
  const dir = engines.workDir(`bench-${engine}`);
  const sound = await engines.startSoundServer(dir, rateHz);
  let browser = null;
  try {
    browser = await engines.launchEngine(engine, dir, { sound });
    const page = await browser.newPage();
    await page.setViewport({ width: 1400, height: 1100 });
    const recording = recordSink(sound);

    const floorSent = await floorPresses(page, floorUrl);
    const workletSent = await floorPresses(page, floorUrl.replace(".html", "-worklet.html"));

    await page.goto(site.url + "vukerimo.html");
    await web.expectScreen(page, `bench-${engine}-intro`, "intro-vukerimo", 15000);
    await page.press(["Enter", "Space"]);
    await web.waitFor("the game screen with sound on", 5000, () =>
      page.evaluate(() => document.getElementById("sound").getAttribute("aria-pressed") === "true"));
    // The first arrow starts the game and scores without a tone.
    await page.press("ArrowLeft");
    await engines.sleep(1000);
    const gameSent = await pressAll(page);
    await engines.sleep(500);

    const heard = onsets(await recording.stop());
    return { floor: delays(floorSent, heard), worklet: delays(workletSent, heard), game: delays(gameSent, heard) };
  } finally {
    if (browser) await browser.close();
    await sound.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

const engineTitles = { chromium: "Chromium", firefox: "Firefox ESR", webkit: "WebKitGTK" };

function print(engine, { floor, worklet, game }) {
  const p50 = (values) => quantile(values, 0.5);
  const p90 = (values) => quantile(values, 0.9);
  const line = (what, { times, missing }) =>
    console.log(`  ${`${engineTitles[engine]} key -> tone, ${what}, p50 / p90`.padEnd(62)} ` +
                `${p50(times).toFixed(2)} / ${p90(times).toFixed(2)} ms` +
                (missing ? `   ${missing} keys without a tone` : ""));
  line("minimal page", floor);
  line("minimal worklet page", worklet);
  line(`vukerimo at ${rateHz} Hz`, game);
  const over = p50(game.times) - p50(floor.times);
  report(`${engineTitles[engine]}: key -> tone, vukerimo - minimal page, median`,
         `${over >= 0 ? "+" : ""}${over.toFixed(2)} ms`, "<= 6 ms", over <= 6);
  const overWorklet = p50(game.times) - p50(worklet.times);
  report(`${engineTitles[engine]}: vukerimo - minimal worklet page, median`,
         `${overWorklet >= 0 ? "+" : ""}${overWorklet.toFixed(2)} ms`, "<= 6 ms", overWorklet <= 6);
  report(`${engineTitles[engine]}: keys without a tone, vukerimo`, `${game.missing} of ${presses}`, "0",
         game.missing === 0);
}

(async () => {
  const site = await web.serveSite();
  const floor = await serveFloor();
  const names = (process.env.RIMO_BENCH_ENGINES || "firefox webkit").split(/\s+/).filter(Boolean);
  try {
    console.log(`Key -> tone from the driver's key to the tone in a recording of the engine's own sink, ` +
                `null sink at ${rateHz} Hz, parec at 10 ms`);
    for (const engine of names) {
      const result = await measure(engine, site, floor.url);
      if ([result.floor, result.worklet, result.game].some((figure) => figure.times.length === 0)) {
        throw new Error(`${engine}: no tone recorded on one of its pages`);
      }
      print(engine, result);
    }
  } finally {
    site.server.close();
    floor.server.close();
  }
  process.exit(0);
})().catch((error) => {
  console.error("engine_sound_bench:", error);
  process.exit(2);
});
