// What the browser tests share: a static server for the site, Debian's
// Chromium through puppeteer-core, the canvas read back and checked with the
// desktop tests' frame checker, keys as a keyboard sends them.
"use strict";

const assert = require("node:assert/strict");
const { execFileSync, spawnSync } = require("node:child_process");
const fs = require("node:fs");
const http = require("node:http");
const os = require("node:os");
const path = require("node:path");
const puppeteer = require("puppeteer-core");
const { sleep, typeFinnish, waitFor } = require("./helpers.js");

const siteDir = process.env.RIMO_WEB_SITE;
const goldenDir = process.env.RIMO_GOLDEN_DIR;
const frameCheck = path.join(process.env.RIMO_E2E_TOOLS || "", "e2e_frame_check");
const toneCheck = path.join(process.env.RIMO_E2E_TOOLS || "", "e2e_tone_check");
const outputDir = process.env.RIMO_WEB_OUTPUT || fs.mkdtempSync(path.join(os.tmpdir(), "rimo-web-"));
fs.mkdirSync(outputDir, { recursive: true });

// The share of one core the page's main thread used over the next `ms`, from
// Chromium's own task accounting (TaskDuration).
async function mainThreadShare(page, ms) {
  const session = await page.createCDPSession();
  await session.send("Performance.enable");
  const taskSeconds = async () => (await session.send("Performance.getMetrics")).metrics
                                      .find((metric) => metric.name === "TaskDuration").value;
  const before = await taskSeconds();
  const started = Date.now();
  await sleep(ms);
  const share = (await taskSeconds() - before) / ((Date.now() - started) / 1000);
  await session.detach();
  return share;
}

const contentTypes = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".wasm": "application/wasm",
  ".png": "image/png",
  ".svg": "image/svg+xml",
  ".webmanifest": "application/manifest+json",
  ".json": "application/json",
};

// The site's files and nothing else, on 127.0.0.1 at a free port; every
// request and its answer's status are kept in `requests`; `offline` drops
// every connection. With
// `lastModified` each file says when it last changed and nothing about
// caching, as Apache's and Python's servers do by default: a browser may
// then keep a file unasked for a tenth of its age.
function serveSite({ dir = siteDir, lastModified = false } = {}) {
  const requests = [];
  const site = { requests, offline: false };
  const server = http.createServer((request, response) => {
    // Offline: the connection drops, as with no network at all.
    if (site.offline) {
      request.socket.destroy();
      return;
    }
    const name = decodeURIComponent(new URL(request.url, "http://x").pathname).replace(/^\/+/, "");
    const file = path.join(dir, name || "index.html");
    const answer = (status, headers) => {
      requests.push({ url: request.url, status });
      response.writeHead(status, headers);
    };
    if (!file.startsWith(dir + path.sep) || !fs.existsSync(file)) {
      answer(404);
      response.end();
      return;
    }
    const headers = { "Content-Type": contentTypes[path.extname(file)] || "application/octet-stream" };
    if (lastModified) {
      const modified = fs.statSync(file).mtime;
      headers["Last-Modified"] = modified.toUTCString();
      const since = request.headers["if-modified-since"];
      if (since && Math.floor(modified.getTime() / 1000) <= Math.floor(Date.parse(since) / 1000)) {
        answer(304, headers);
        response.end();
        return;
      }
    }
    answer(200, headers);
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () =>
      resolve(Object.assign(site, { server, url: `http://127.0.0.1:${server.address().port}/` })));
  });
}

function newProfile() { return fs.mkdtempSync(path.join(os.tmpdir(), "rimo-web-profile-")); }

// Chromium's sandbox refuses to run as root; elsewhere it stays on.
function launch(profileDir) {
  const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--force-color-profile=srgb", "--autoplay-policy=no-user-gesture-required"];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  return puppeteer.launch({ executablePath: "/usr/bin/chromium", headless: true, args,
                            userDataDir: profileDir, defaultViewport: { width: 1400, height: 1100 } });
}

// A page of its own window when `ownWindow`: a second tab would be hidden,
// and a hidden page draws nothing.
async function newPage(browser, ownWindow) {
  if (!ownWindow) return browser.newPage();
  const session = await browser.target().createCDPSession();
  const { targetId } = await session.send("Target.createTarget", { url: "about:blank", newWindow: true });
  await session.detach();
  const target = await browser.waitForTarget((t) => t._targetId === targetId);
  return target.page();
}

async function openPage(browser, url, { beforeLoad, ownWindow } = {}) {
  const page = await newPage(browser, ownWindow);
  await page.setViewport({ width: 1400, height: 1100 });
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  page.errors = errors;
  // A function, or a function and its arguments.
  if (beforeLoad) await page.evaluateOnNewDocument(...[beforeLoad].flat());
  await page.goto(url, { waitUntil: "load" });
  return page;
}

// The canvas as a PNG file: its 640x480 pixels exactly as the page drew them.
async function capture(page, name) {
  const data = await page.evaluate(() => document.getElementById("screen").toDataURL("image/png"));
  const file = path.join(outputDir, `${name}-capture.png`);
  fs.writeFileSync(file, Buffer.from(data.split(",")[1], "base64"));
  return file;
}

// Waits until the canvas shows the golden picture, outside the text cells
// given as "ROW:COLUMN:LENGTH"; only the last capture counts.
async function expectScreen(page, name, golden, timeoutMs, ignore = []) {
  const deadline = Date.now() + timeoutMs;
  const ignored = ignore.flatMap((cells) => ["--ignore", cells]);
  for (;;) {
    const file = await capture(page, name);
    const result = spawnSync(frameCheck, ["compare", file, path.join(goldenDir, `${golden}.png`),
                                          ...ignored, "--save", path.join(outputDir, name)]);
    if (result.status === 0) return;
    if (Date.now() > deadline) {
      assert.fail(`the ${name} screen is not ${golden}.png (exit ${result.status}): ` +
                  `${result.stdout}${result.stderr} (kept in ${outputDir})`);
    }
    await sleep(100);
  }
}

// The code page 437 bytes of text cells, as hexadecimal pairs.
async function cells(page, row, column, length) {
  const file = await capture(page, `cells-${row}-${column}`);
  return execFileSync(frameCheck, ["text", file, String(row), String(column), String(length)])
      .toString().trim();
}

// Hexadecimal pairs of code page 437 bytes as text (one character a byte).
const textOfHex = (hex) => Buffer.from(hex.split(" ").map((h) => parseInt(h, 16))).toString("latin1");

// The text cells as code page 437 text, trailing blanks dropped.
async function cellText(page, row, column = 1, length = 80) {
  return textOfHex(await cells(page, row, column, length)).trimEnd();
}

// The rows of the screen as code page 437 text, trailing blanks dropped.
async function screenText(page) {
  const file = await capture(page, "screen-text");
  const rows = [];
  for (let row = 1; row <= 30; ++row) {
    const hex = execFileSync(frameCheck, ["text", file, String(row), "1", "80"]).toString().trim();
    rows.push(textOfHex(hex).trimEnd());
  }
  return rows;
}

// Whether any pixel of the text cells is lit: a look at the canvas cheap
// enough not to hold up the game, as a PNG of it would while tones play.
function cellsLit(page, row, column, length) {
  return page.evaluate((x, y, w) => {
    const data = document.getElementById("screen").getContext("2d").getImageData(x, y, w, 16).data;
    for (let i = 0; i < data.length; i += 4) if (data[i] || data[i + 1] || data[i + 2]) return true;
    return false;
  }, (column - 1) * 8, (row - 1) * 16, length * 8);
}

async function press(page, keys, delayMs = 0) {
  for (const key of keys) {
    await page.keyboard.press(key);
    if (delayMs) await sleep(delayMs);
  }
}

// COUNT presses of the arrows in strict alternation, FIRST first, DELAY ms apart.
async function alternate(page, count, delayMs, first) {
  const other = first === "ArrowLeft" ? "ArrowRight" : "ArrowLeft";
  for (let i = 0; i < count; ++i) {
    await page.keyboard.press(i % 2 === 0 ? first : other);
    await sleep(delayMs);
  }
}

// The score file as the page's download button gives it.
async function downloadScoreFile(browser, page, fileName) {
  const dir = fs.mkdtempSync(path.join(outputDir, "download-"));
  const session = await browser.target().createCDPSession();
  await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: dir });
  await page.click("#download");
  const file = path.join(dir, fileName);
  await waitFor(`the download of ${fileName}`, 5000, () => fs.existsSync(file));
  await session.detach();
  return fs.readFileSync(file);
}

// A score file of TEXT (code page 437) in the output directory.
function scoreFile(name, text) {
  const file = path.join(outputDir, name);
  fs.writeFileSync(file, bytes(text));
  return file;
}

// FILE offered to the page's import button, the page's question answered
// with ANSWER ("accept" or "dismiss"); what the page then says.
async function offerScoreFile(page, file, answer) {
  if (answer) page.once("dialog", (dialog) => (answer === "accept" ? dialog.accept() : dialog.dismiss()));
  const before = await page.$eval("#status", (status) => status.textContent);
  await (await page.$("#load")).uploadFile(file);
  await waitFor("the page's answer", 5000,
                async () => (await page.$eval("#status", (status) => status.textContent)) !== before);
  return page.$eval("#status", (status) => status.textContent);
}

// Put into a page before it loads: every audio context runs at `rateHz`
// (0: the device's), and whatever a page connects to its output passes
// first through a recorder on the audio thread. window.rimoAudio.onsets has
// each sound after 20 ms of silence (its frame and when it is heard on the
// page's clock, by the context's output time stamp); with `keepSamples`,
// window.rimoAudio.blocks holds every sample that went out, up to the
// context's frame window.rimoAudio.recordedTo.
function recordAudio(rateHz, keepSamples) {
  const recorder = `
    class RimoRecorder extends AudioWorkletProcessor {
      constructor(options) {
        super();
        this.keep = options.processorOptions.keep;
        this.blocks = [];
        this.quiet = Infinity;
      }
      process(inputs, outputs) {
        const out = outputs[0][0];
        if (inputs[0].length > 0) out.set(inputs[0][0]);
        for (let i = 0; i < out.length; ++i) {
          if (Math.abs(out[i]) < 1e-3) { ++this.quiet; continue; }
          if (this.quiet > 0.02 * sampleRate) this.port.postMessage({ onset: currentFrame + i });
          this.quiet = 0;
        }
        if (this.keep) {
          this.blocks.push(out.slice());
          if (this.blocks.length === 32) {
            this.port.postMessage({ blocks: this.blocks, end: currentFrame + out.length });
            this.blocks = [];
          }
        }
        return true;
      }
    }
    registerProcessor("rimo-recorder", RimoRecorder);`;
  const recorderUrl = URL.createObjectURL(new Blob([recorder], { type: "text/javascript" }));
  window.rimoAudio = { onsets: [], blocks: [], contexts: [], recordedTo: 0 };
  const connect = AudioNode.prototype.connect;
  const Original = window.AudioContext;
  window.AudioContext = class extends Original {
    constructor(options = {}) {
      super(rateHz ? { ...options, sampleRate: rateHz } : options);
      window.rimoAudio.contexts.push({ rate: this.sampleRate, latencyHint: options.latencyHint });
      window.rimoAudio.context = this;
      this.rimoWaiting = [];
      this.audioWorklet.addModule(recorderUrl).then(() => {
        const node = new AudioWorkletNode(this, "rimo-recorder", {
          numberOfInputs: 1, outputChannelCount: [1], channelCount: 1, channelCountMode: "explicit",
          processorOptions: { keep: keepSamples } });
        node.port.onmessage = ({ data }) => {
          if (data.blocks) {
            window.rimoAudio.blocks.push(...data.blocks);
            window.rimoAudio.recordedTo = data.end;
            return;
          }
          const stamp = this.getOutputTimestamp();
          window.rimoAudio.onsets.push({ frame: data.onset, at: stamp.performanceTime +
                                         (data.onset / this.sampleRate - stamp.contextTime) * 1000 });
        };
        connect.call(node, this.destination);
        this.rimoRecorder = node;
        for (const source of this.rimoWaiting) connect.call(source, node);
      });
    }
  };
  AudioNode.prototype.connect = function (target, ...rest) {
    const context = this.context;
    if (target !== context.destination || !context.rimoWaiting) return connect.call(this, target, ...rest);
    if (context.rimoRecorder) return connect.call(this, context.rimoRecorder, ...rest);
    context.rimoWaiting.push(this);
    return target;
  };
}

// The samples window.rimoAudio.blocks holds, as raw 32-bit floats, once the
// recorder has handed over every sample the last context had played when
// asked (it hands them over in batches, behind the audio thread).
async function recordedSamples(page) {
  const played = await page.evaluate(() => Math.floor(window.rimoAudio.context.currentTime *
                                                      window.rimoAudio.context.sampleRate));
  await waitFor("the recorder to hand over what was played", 5000, () =>
    page.evaluate((played) => window.rimoAudio.recordedTo >= played, played), 20);
  const samples = await page.evaluate(() => {
    const blocks = window.rimoAudio.blocks;
    const all = new Float32Array(blocks.reduce((n, block) => n + block.length, 0));
    let at = 0;
    for (const block of blocks) { all.set(block, at); at += block.length; }
    const bytes = new Uint8Array(all.buffer);
    let text = "";
    for (let i = 0; i < bytes.length; i += 32768) text += String.fromCharCode(...bytes.subarray(i, i + 32768));
    return btoa(text);
  });
  return Buffer.from(samples, "base64");
}

function bytes(text) { return Buffer.from(text, "latin1"); }

module.exports = {
  alternate, bytes, capture, cells, cellsLit, cellText, screenText, downloadScoreFile, expectScreen, launch, mainThreadShare,
  newProfile, offerScoreFile, openPage, outputDir, press, recordAudio, recordedSamples, scoreFile, serveSite, sleep,
  toneCheck, typeFinnish, waitFor,
};
