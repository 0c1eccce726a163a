// The three engines a class's devices run, behind one small page interface,
// each with a sound server of its own:
//   chromium  Debian's Chromium through puppeteer-core (the DevTools protocol);
//   firefox   Debian's Firefox ESR through puppeteer-core over WebDriver BiDi;
//   webkit    WebKitGTK's MiniBrowser through WebKitWebDriver (W3C WebDriver
//             over HTTP, selenium-webdriver), in an Xvfb of its own.
// A page offers goto, reload, evaluate (a function and its arguments, run in
// the page, its promise awaited), press (key names as puppeteer spells them),
// typeText, setViewport and close. Each engine plays into a PulseAudio null
// sink of its own (PULSE_SINK), which the test records as a listener hears.
"use strict";

const { spawn } = require("node:child_process");
const fs = require("node:fs");
const net = require("node:net");
const os = require("node:os");
const path = require("node:path");
const puppeteer = require("puppeteer-core");
const web = require("./browser.js");
const { freePort } = require("./free_port.js");

const { run: runProgram, sleep, typeFinnish, waitFor } = require("./helpers.js");

const waitUntil = (what, timeoutMs, condition) => waitFor(what, timeoutMs, condition, 50);

// A process the caller stops; its output goes to LOG.
function start(program, args, env, log) {
  const out = fs.openSync(log, "a");
  const child = spawn(program, args, { env, stdio: ["ignore", out, out], detached: false });
  fs.closeSync(out);
  child.exited = new Promise((resolve) => child.on("exit", resolve));
  return child;
}

async function stop(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  child.kill("SIGTERM");
  const timer = setTimeout(() => child.kill("SIGKILL"), 5000);
  await child.exited;
  clearTimeout(timer);
}

const run = (program, args, env) => runProgram(program, args, { env });

// A private PulseAudio with one null sink at `rateHz`, in DIR: nothing of a
// user's or the system's sound server is touched. `env` is what a client
// needs to play into it; record() starts parec on the sink's monitor with a
// listener's latency (a small one would make the server run at it and hide
// the underruns a player's default sink hears). The sink never rewinds: a
// stream that starts mixes its first buffer into what the sink has already
// rendered, and a monitor cannot take back what it handed the recorder, so
// the first half second or so of an engine's stream (Firefox's first tone,
// WebKitGTK's first four) went missing from the recording though a device
// would have played it.
async function startSoundServer(dir, rateHz) {
  const runtime = path.join(dir, "pulse");
  fs.mkdirSync(runtime, { mode: 0o700 });
  const clientConf = path.join(runtime, "client.conf");
  fs.writeFileSync(clientConf, "autospawn = no\n");
  const env = { ...process.env, PULSE_RUNTIME_PATH: runtime, XDG_RUNTIME_DIR: runtime,
                PULSE_STATE_PATH: runtime, PULSE_SERVER: `unix:${runtime}/native`,
                PULSE_CLIENTCONFIG: clientConf, PULSE_SINK: "rimo_engine" };
  const server = start("pulseaudio", [
    "--daemonize=no", "--exit-idle-time=-1", "-n", "--use-pid-file=no", "--disable-shm=yes",
    "--realtime=no", "--high-priority=no", "--log-target=stderr", "--log-level=info",
    `--load=module-null-sink sink_name=rimo_engine rate=${rateHz} channels=1 format=float32le norewinds=1`,
    `--load=module-native-protocol-unix socket=${runtime}/native auth-anonymous=1`,
  ], { ...env, HOME: runtime }, path.join(dir, "pulseaudio.log"));
  await waitUntil("PulseAudio to answer", 20000, async () => (await run("pactl", ["info"], env)).code === 0);
  // Beside the engine's sink, a pilot: a sink of its own that a client with
  // half a second of buffer keeps playing a steady square into, recorded the
  // same way. Only the server or its recorders can make the pilot's recording
  // drop out; the engine's stream, with its few milliseconds, fails first
  // when the engine itself is late.
  await run("pactl", ["load-module", "module-null-sink", "sink_name=rimo_pilot", `rate=${rateHz}`, "channels=1",
                      "format=float32le", "norewinds=1"], env);
  const pilotSamples = new Float32Array(rateHz * 60).map((_, i) => (Math.floor(i / 24) % 2 ? 0.5 : -0.5));
  const pilotFile = path.join(dir, "pilot-source.f32");
  fs.writeFileSync(pilotFile, Buffer.from(pilotSamples.buffer));
  const recordArgs = (device, file) => [`--device=${device}`, "--raw", "--format=float32le", `--rate=${rateHz}`,
                                        "--channels=1", "--latency-msec=500", file];
  let recorders = [];
  let recording = null;
  return {
    env,
    rateHz,
    async record(file) {
      recording = file;
      recorders = [
        start("parec", recordArgs("rimo_engine.monitor", file), env, path.join(dir, "parec.log")),
        start("parec", recordArgs("rimo_pilot.monitor", `${file}.pilot`), env, path.join(dir, "parec-pilot.log")),
      ];
      // These recorders' own streams, not those of earlier recorders going.
      await waitUntil("the recording to start", 10000, async () => {
        const outputs = (await run("pactl", ["list", "source-outputs"], env)).output;
        return recorders.every((recorder) => outputs.includes(`application.process.id = "${recorder.pid}"`));
      });
      recorders.push(start("pacat", ["--playback", "--device=rimo_pilot", "--raw", "--format=float32le",
                                     `--rate=${rateHz}`, "--channels=1", "--latency-msec=500", pilotFile],
                           env, path.join(dir, "pacat-pilot.log")));
    },
    // The samples recorded so far, once the server has handed over what it
    // holds; `pilotDropouts`, the pilot's silences (ms at, ms long) between
    // its first and last sound.
    async stopRecording() {
      await sleep(1000);
      for (const recorder of recorders.reverse()) await stop(recorder);
      recorders = [];
      const pilot = fs.readFileSync(`${recording}.pilot`);
      this.pilotDropouts = silences(new Float32Array(pilot.buffer, pilot.byteOffset, pilot.length >> 2), rateHz);
      return fs.readFileSync(recording);
    },
    pilotDropouts: [],
    // The rate the engine's stream plays at, as the server saw it.
    async streams() { return (await run("pactl", ["list", "sink-inputs"], env)).output; },
    async stop() {
      for (const recorder of recorders) await stop(recorder);
      await stop(server);
    },
  };
}

// The silences of at least a millisecond inside a steady sound: [at, length] in ms.
function silences(samples, rateHz) {
  let first = samples.findIndex((sample) => sample !== 0);
  let last = samples.length - 1;
  while (last > first && samples[last] === 0) --last;
  const found = [];
  for (let i = first; first >= 0 && i <= last; ++i) {
    if (samples[i] !== 0) continue;
    const from = i;
    while (i <= last && samples[i] === 0) ++i;
    if (i - from >= rateHz / 1000) found.push([(from * 1000) / rateHz, ((i - from) * 1000) / rateHz]);
  }
  return found;
}

// A private X server for the engine that needs a display.
async function startDisplay(dir) {
  const displayFile = path.join(dir, "display");
  const out = fs.openSync(displayFile, "w");
  const server = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1920x1200x24", "-nolisten", "tcp", "-noreset"],
                       { stdio: ["ignore", "ignore", "ignore", out] });
  fs.closeSync(out);
  server.exited = new Promise((resolve) => server.on("exit", resolve));
  await waitUntil("Xvfb to start", 20000, () => fs.readFileSync(displayFile, "utf8").includes("\n"));
  return { server, display: `:${fs.readFileSync(displayFile, "utf8").trim()}` };
}

// --- puppeteer: Chromium and Firefox ----------------------------------------

// Chromium saves where the DevTools protocol says; Firefox into the folder
// its profile names (launchPuppeteer), which the file is awaited in, whole.
async function firefoxDownload(page, downloads, fileName) {
  const file = path.join(downloads, fileName);
  fs.rmSync(file, { force: true });
  await page.click("#download");
  await waitUntil(`the download of ${fileName}`, 10000, () =>
    fs.existsSync(file) && !fs.readdirSync(downloads).some((name) => name.endsWith(".part")));
  return fs.readFileSync(file);
}

function puppeteerPage(name, page, scale, browser, downloads) {
  return {
    engine: null,
    raw: page,
    goto: (url) => page.goto(url, { waitUntil: "load" }),
    reload: () => page.reload({ waitUntil: "load" }),
    evaluate: (fn, ...args) => page.evaluate(fn, ...args),
    async press(keys, delayMs = 0) {
      for (const key of [keys].flat()) {
        await page.keyboard.press(key === "Space" ? " " : key);
        if (delayMs) await sleep(delayMs);
      }
    },
    // Puppeteer types a letter beyond its US layout (ä, ö) in Chromium as
    // inserted text, with no key event for the page to take.
    typeText: (text) => (name === "chromium" ? typeFinnish(page, text) : page.keyboard.type(text)),
    // At the engine's own pixel ratio, as the other engines' windows keep it.
    setViewport: (viewport) => page.setViewport({ deviceScaleFactor: scale, ...viewport }),
    screenshot: (file) => page.screenshot({ path: file }),
    offerScoreFile: (file, answer) => web.offerScoreFile(page, file, answer),
    downloadScoreFile: (fileName) => (downloads ? firefoxDownload(page, downloads, fileName)
                                                : web.downloadScoreFile(browser, page, fileName)),
    close: () => page.close(),
  };
}

const downloadsOf = (profileDir) => path.join(path.dirname(profileDir), "downloads");

async function launchPuppeteer(name, profileDir, sound, scale) {
  const env = { ...(sound ? sound.env : process.env) };
  if (name === "chromium") {
    const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync",
                  "--force-color-profile=srgb", `--force-device-scale-factor=${scale}`];
    if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
    // Puppeteer mutes Chromium unless told not to: with a sound server it plays into it.
    return puppeteer.launch({ executablePath: "/usr/bin/chromium", headless: true, args, env,
                              userDataDir: profileDir, defaultViewport: null,
                              ignoreDefaultArgs: sound ? ["--mute-audio"] : [] });
  }
  return puppeteer.launch({
    browser: "firefox", executablePath: "/usr/bin/firefox-esr", headless: true, env,
    userDataDir: profileDir, defaultViewport: null,
    extraPrefsFirefox: {
      // As a player's own Firefox: no first-run pages, no updates.
      "browser.shell.checkDefaultBrowser": false, "app.update.enabled": false,
      "layout.css.devPixelsPerPx": String(scale),
      // Downloads saved without a question, into the engine's own folder.
      "browser.download.folderList": 2, "browser.download.dir": downloadsOf(profileDir),
      "browser.download.useDownloadDir": true, "browser.download.always_ask_before_handling_new_types": false,
    },
  });
}

// --- WebDriver: WebKitGTK -----------------------------------------------------

// Puppeteer's key names as WebDriver's key codes.
function webDriverKey(Key, key) {
  const named = { Enter: Key.ENTER, Escape: Key.ESCAPE, Space: " ", Backspace: Key.BACK_SPACE,
                  ArrowLeft: Key.ARROW_LEFT, ArrowRight: Key.ARROW_RIGHT, ArrowUp: Key.ARROW_UP,
                  ArrowDown: Key.ARROW_DOWN, Tab: Key.TAB, F6: Key.F6 };
  return named[key] || key;
}

// What the page's download button hands the engine: the name and bytes of
// the link it clicks. WebKitGTK's MiniBrowser saves no download under
// automation, so this is as far as the download can be seen there.
function linkDownloaded() {
  return new Promise((resolve, reject) => {
    const click = HTMLAnchorElement.prototype.click;
    HTMLAnchorElement.prototype.click = function () {
      HTMLAnchorElement.prototype.click = click;
      fetch(this.href).then((answer) => answer.arrayBuffer()).then((buffer) => {
        let text = "";
        for (const byte of new Uint8Array(buffer)) text += String.fromCharCode(byte);
        resolve([this.download, btoa(text)]);
      }, reject);
      click.call(this);
    };
    document.getElementById("download").click();
  });
}

function webDriverPage(driver, Key) {
  const script = (fn) => `return (${fn}).apply(null, arguments);`;
  const { By, until } = require("selenium-webdriver");
  const status = () => driver.executeScript("return document.getElementById('status').textContent;");
  return {
    engine: null,
    raw: driver,
    goto: (url) => driver.get(url),
    reload: () => driver.navigate().refresh(),
    evaluate: (fn, ...args) => driver.executeScript(script(fn), ...args),
    async press(keys, delayMs = 0) {
      for (const key of [keys].flat()) {
        await driver.actions().sendKeys(webDriverKey(Key, key)).perform();
        if (delayMs) await sleep(delayMs);
      }
    },
    typeText: (text) => driver.actions().sendKeys(text).perform(),
    // The window's content area at that size: the picture's room.
    async setViewport({ width, height }) {
      const inner = await driver.executeScript("return [window.outerWidth - window.innerWidth, window.outerHeight - window.innerHeight];");
      await driver.manage().window().setRect({ width: width + inner[0], height: height + inner[1] });
    },
    async screenshot(file) { fs.writeFileSync(file, Buffer.from(await driver.takeScreenshot(), "base64")); },
    // As web.offerScoreFile: the file chosen through WebDriver's file input,
    // the page's question answered through its alert.
    async offerScoreFile(file, answer) {
      const before = await status();
      await driver.findElement(By.id("load")).sendKeys(file);
      if (answer) {
        await driver.wait(until.alertIsPresent(), 5000);
        const alert = await driver.switchTo().alert();
        await (answer === "accept" ? alert.accept() : alert.dismiss());
      }
      await waitUntil("the page's answer", 5000, async () => (await status()) !== before);
      return status();
    },
    async downloadScoreFile(fileName) {
      const [name, base64] = await driver.executeScript(script(linkDownloaded));
      if (name !== fileName) throw new Error(`the page offered ${name} for download, not ${fileName}`);
      return Buffer.from(base64, "base64");
    },
    close: async () => {},
  };
}

const miniBrowser = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";

async function launchWebKit(dir, sound, scale) {
  const { Builder, Key } = require("selenium-webdriver");
  const { server: xvfb, display } = await startDisplay(dir);
  const port = await freePort();
  const env = { ...(sound ? sound.env : process.env), DISPLAY: display, GDK_SCALE: String(scale),
                GDK_BACKEND: "x11", XDG_DATA_HOME: path.join(dir, "data"), XDG_CACHE_HOME: path.join(dir, "cache"),
                XDG_CONFIG_HOME: path.join(dir, "config") };
  // The browser's storage (IndexedDB, the worker's cache) in DIR, fresh each time.
  delete env.WAYLAND_DISPLAY;
  const driverProcess = start("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], env,
                              path.join(dir, "webkitwebdriver.log"));
  await waitUntil("WebKitWebDriver to listen", 20000, () => new Promise((resolve) => {
    const socket = net.connect(port, "127.0.0.1", () => { socket.end(); resolve(true); });
    socket.on("error", () => resolve(false));
  }));
  const driver = await new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities({
    browserName: "MiniBrowser",
    "webkitgtk:browserOptions": { binary: miniBrowser, args: ["--automation"] },
  }).build();
  return {
    async newPage() { return webDriverPage(driver, Key); },
    async close() {
      await driver.quit().catch(() => {});
      await stop(driverProcess);
      xvfb.kill("SIGTERM");
      await xvfb.exited;
    },
  };
}

// The engine `name` with a fresh profile in DIR, playing into `sound`, at
// device pixel ratio `scale`.
async function launchEngine(name, dir, { sound = null, scale = 1 } = {}) {
  fs.mkdirSync(dir, { recursive: true });
  if (name === "webkit") return launchWebKit(dir, sound, scale);
  fs.mkdirSync(downloadsOf(path.join(dir, "profile")), { recursive: true });
  const browser = await launchPuppeteer(name, path.join(dir, "profile"), sound, scale);
  return {
    browser,
    async newPage() {
      const pages = await browser.pages();
      const page = pages.length > 0 && pages[0].url() === "about:blank" && !pages[0].rimoUsed
        ? pages[0] : await browser.newPage();
      page.rimoUsed = true;
      return puppeteerPage(name, page, scale, browser, name === "firefox" ? downloadsOf(path.join(dir, "profile")) : null);
    },
    close: () => browser.close(),
  };
}

const engineName = process.env.RIMO_WEB_ENGINE || "chromium";

function workDir(name) { return fs.mkdtempSync(path.join(os.tmpdir(), `rimo-${name}-`)); }

module.exports = { engineName, launchEngine, startSoundServer, sleep, waitUntil, workDir };
