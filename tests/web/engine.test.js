// The page in the engine RIMO_WEB_ENGINE (chromium, firefox or webkit), as a
// new player meets it: the intro pixel-exact with no focus ring on the
// picture and no request that fails, a game's tones recorded from the
// engine's own sound server at both device rates, a Finnish name kept over
// a reload, and a reload with no network.
"use strict";

const assert = require("node:assert/strict");
const { spawnSync } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const { after, before, test } = require("node:test");
const web = require("./browser.js");
const engines = require("./engines.js");

const engine = engines.engineName;
let site;
before(async () => { site = await web.serveSite(); });
after(() => site.server.close());

// A fresh engine (and, with `rateHz`, a sound server of that rate) for BODY.
async function withEngine({ rateHz = 0, scale = 1 } = {}, body) {
  const dir = engines.workDir(engine);
  const sound = rateHz ? await engines.startSoundServer(dir, rateHz) : null;
  let browser = null;
  try {
    browser = await engines.launchEngine(engine, dir, { sound, scale });
    return await body(browser, sound);
  } finally {
    if (browser) await browser.close();
    if (sound) await sound.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

async function openGame(browser, edition = "rimo") {
  const page = await browser.newPage();
  await page.setViewport({ width: 1400, height: 1100 });
  await page.goto(site.url + `${edition}.html`);
  await web.expectScreen(page, `${engine}-intro-${edition}`, `intro-${edition}`, 15000);
  return page;
}

const namePrompt = "41 6e 6e 61 20 6e 69 6d 65 73 69 3a";  // "Anna nimesi:"

async function timeUp(page) {
  await web.waitFor("the time up", 30000, async () =>
    (await web.cellsLit(page, 14, 15, 12)) && (await web.cells(page, 14, 15, 12)) === namePrompt);
}

async function scoreShown(page) {
  return Number(await web.cellText(page, 10, 20, 6));
}

// How many device pixels in the bands along the picture's edges, inside and
// out, are neither the picture's black nor the page's own background: a
// focus ring drawn over or around the picture.
async function ringPixels(page, name) {
  const file = path.join(web.outputDir, `${name}-screenshot.png`);
  await page.screenshot(file);
  const png = fs.readFileSync(file).toString("base64");
  return page.evaluate(async (png) => {
    const image = new Image();
    image.src = "data:image/png;base64," + png;
    await image.decode();
    const scale = image.width / window.innerWidth;
    const canvas = document.createElement("canvas");
    canvas.width = image.width;
    canvas.height = image.height;
    const context = canvas.getContext("2d");
    context.drawImage(image, 0, 0);
    const box = document.getElementById("picture").getBoundingClientRect();
    const background = getComputedStyle(document.body).backgroundColor.match(/\d+/g).map(Number);
    const [left, right] = [Math.round(box.left * scale), Math.round(box.right * scale)];
    const [top, bottom] = [Math.round(box.top * scale), Math.round(box.bottom * scale)];
    const band = (x, y, w, h) => {
      const [x0, y0] = [Math.max(0, x), Math.max(0, y)];
      const [x1, y1] = [Math.min(canvas.width, x + w), Math.min(canvas.height, y + h)];
      return x1 > x0 && y1 > y0 ? context.getImageData(x0, y0, x1 - x0, y1 - y0).data : [];
    };
    let stray = 0;
    for (const rows of [band(left, top - 4, right - left, 8), band(left, bottom - 4, right - left, 8),
                        band(left - 4, top, 8, bottom - top), band(right - 4, top, 8, bottom - top)]) {
      for (let i = 0; i < rows.length; i += 4) {
        const [r, g, b] = [rows[i], rows[i + 1], rows[i + 2]];
        const black = r + g + b < 24;
        const page = Math.abs(r - background[0]) + Math.abs(g - background[1]) + Math.abs(b - background[2]) < 24;
        if (!black && !page) ++stray;
      }
    }
    return stray;
  }, png);
}

// The shown picture, read back from a screenshot in device pixels, against
// the golden scaled as the page scales a whole picture in this engine: at
// the factor above the picture's own (nearest neighbour), then shrunk with
// smoothing between whole factors. Returns how many device pixels differ by
// more than a rounding, the largest difference and the first few places.
// The golden, not the page's own 640x480 canvas, is the source: a fault of
// the page's canvases would be in both.
async function shownOffGolden(page, name, golden) {
  const file = path.join(web.outputDir, `${name}-screenshot.png`);
  await page.screenshot(file);
  const shot = fs.readFileSync(file).toString("base64");
  const want = fs.readFileSync(path.join(process.env.RIMO_GOLDEN_DIR, `${golden}.png`)).toString("base64");
  return page.evaluate(async (shot, want) => {
    const load = async (png) => {
      const image = new Image();
      image.src = "data:image/png;base64," + png;
      await image.decode();
      return image;
    };
    const [screenshot, goldenImage] = [await load(shot), await load(want)];
    const canvasOf = (w, h) => {
      const canvas = document.createElement("canvas");
      canvas.width = w;
      canvas.height = h;
      return [canvas, canvas.getContext("2d")];
    };
    const picture = document.getElementById("picture");
    const [w, h] = [picture.width, picture.height];
    const ratio = screenshot.width / window.innerWidth;
    const box = picture.getBoundingClientRect();
    const [seenCanvas, seenContext] = canvasOf(w, h);
    seenContext.drawImage(screenshot, Math.round(box.left * ratio), Math.round(box.top * ratio), w, h, 0, 0, w, h);
    const factor = Math.max(1, Math.ceil(Number(picture.dataset.scale)));
    const [prescaled, prescaledContext] = canvasOf(640 * factor, 480 * factor);
    prescaledContext.imageSmoothingEnabled = false;
    prescaledContext.drawImage(goldenImage, 0, 0, 640 * factor, 480 * factor);
    const [, wantContext] = canvasOf(w, h);
    const whole = w % 640 === 0 && w / 640 === h / 480;
    wantContext.imageSmoothingEnabled = !whole;
    wantContext.imageSmoothingQuality = "low";
    wantContext.drawImage(prescaled, 0, 0, w, h);
    const seen = seenContext.getImageData(0, 0, w, h).data;
    const expected = wantContext.getImageData(0, 0, w, h).data;
    let off = 0;
    let most = 0;
    const places = [];
    for (let i = 0; i < seen.length; i += 4) {
      const d = Math.max(Math.abs(seen[i] - expected[i]), Math.abs(seen[i + 1] - expected[i + 1]),
                         Math.abs(seen[i + 2] - expected[i + 2]));
      most = Math.max(most, d);
      if (d <= 2) continue;
      if (++off <= 5) places.push([(i / 4) % w, Math.floor(i / 4 / w)]);
    }
    return { w, h, whole, ratio, off, most, places };
  }, shot, want);
}

// Between whole factors the changed rows are drawn with smoothing, their
// neighbours' edges blended in: what an earlier screen left there must not
// show through. Screens with few lit rows follow one with many.
test(`${engine}: the intros, the game and the name typed are the goldens scaled between whole factors`,
     { timeout: 120000 }, async () => {
  await withEngine({ scale: 2 }, async (browser) => {
    const page = await browser.newPage();
    await page.setViewport({ width: 1280, height: 800 });
    await page.goto(site.url + "rimo.html");
    const expectShown = async (name, golden) => {
      await web.expectScreen(page, `${engine}-scaled-${name}`, golden, 30000);
      // The shown picture follows at the next frame.
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      const seen = await shownOffGolden(page, `${engine}-scaled-${name}`, golden);
      assert.ok(!seen.whole && seen.ratio === 2, `not between whole factors at a ratio of 2: ${JSON.stringify(seen)}`);
      assert.equal(seen.off, 0, `the shown ${name} screen is not ${golden}.png scaled: ${JSON.stringify(seen)}`);
    };
    await expectShown("intro", "intro-rimo");
    await page.press(["Enter", "Space"]);
    await expectShown("waiting", "game-waiting-sound-on");
    for (let i = 0; i < 37; ++i) await page.press(i % 2 ? "ArrowRight" : "ArrowLeft", 100);
    await expectShown("time-up", "whole-run-rimo-time-up");
    await page.typeText("Mäkö");
    await expectShown("name-typed", "game-time-up-name-typed");
  });
});

test(`${engine}: the intros are the desktop's, the picture has the keys and no focus ring, no request fails`,
     { timeout: 120000 }, async () => {
  await withEngine({}, async (browser) => {
    site.requests.length = 0;
    const page = await openGame(browser, "rimo");
    assert.equal(await page.evaluate(() => document.activeElement.id), "picture");
    assert.equal(await ringPixels(page, `${engine}-focus`), 0, "a focus ring runs along the picture");
    await page.goto(site.url + "vukerimo.html");
    await web.expectScreen(page, `${engine}-intro-vukerimo`, "intro-vukerimo", 15000);
    const failed = site.requests.filter((request) => request.status >= 400);
    assert.deepEqual(failed, [], "requests that failed");
  });
});

// The page's real output, as the engine's own sound server plays it: every
// tone from the first press after sound is switched on, whole, at the
// device's rate. Eight presses with room between them, then forty far
// faster than tones sound, so that they queue and follow each other. A
// fault is the engine's or the page's only while the pilot beside it (a
// stream with half a second of buffer into the same server) came through
// whole: when the pilot dropped out too, the server or its recorder did,
// and the game is played once more.
async function recordedGame(page, sound, rateHz) {
  const recording = path.join(web.outputDir, `${engine}-tones-${rateHz}.f32`);
  await sound.record(recording);
  await page.press(["Enter", "Space"]);
  await web.expectScreen(page, `${engine}-waiting-sound-on`, "game-waiting-sound-on", 5000);
  for (let i = 0; i < 8; ++i) await page.press(i % 2 ? "ArrowLeft" : "ArrowRight", 150);
  for (let i = 0; i < 40; ++i) await page.press(i % 2 ? "ArrowLeft" : "ArrowRight", 20);
  await timeUp(page);
  const score = await scoreShown(page);
  fs.writeFileSync(recording, await sound.stopRecording());
  const check = spawnSync(web.toneCheck, [recording, String(rateHz), "1.5", String(score), "5"]);
  const pilot = sound.pilotDropouts.length === 0 ? "the pilot stream came through whole"
    : "the pilot stream dropped out too, so the sound server or its recorder did: " +
      sound.pilotDropouts.map(([at, ms]) => `${ms.toFixed(1)} ms at ${at.toFixed(0)} ms`).join(", ");
  fs.writeFileSync(path.join(web.outputDir, `${engine}-tones-${rateHz}.txt`),
                   `${check.stdout}${check.stderr}\n${pilot}\n${await sound.streams()}`);
  return { passed: check.status === 0, serverDropped: sound.pilotDropouts.length > 0,
           report: `${check.stdout}${check.stderr}${pilot}` };
}

for (const rateHz of [44100, 48000]) {
  test(`${engine}: a game's tones at ${rateHz} Hz are all heard, whole, from the first press`,
       { timeout: 150000 }, async () => {
    const play = () => withEngine({ rateHz }, async (browser, sound) =>
      recordedGame(await openGame(browser, "rimo"), sound, rateHz));
    let game = await play();
    if (!game.passed && game.serverDropped) {
      console.log(`# the sound server dropped out, the game played again:\n${game.report}`);
      game = await play();
    }
    assert.ok(game.passed, game.report);
  });
}

// One point, then the name typed as a Finnish keyboard gives it.
test(`${engine}: a Finnish name is saved and read back after a reload and with no network`,
     { timeout: 120000 }, async () => {
  await withEngine({}, async (browser) => {
    const page = await openGame(browser, "rimo");
    await page.press(["Enter"]);
    await web.expectScreen(page, `${engine}-waiting`, "game-waiting-sound-off", 5000);
    await page.press(["ArrowLeft"]);
    await timeUp(page);
    await page.typeText("Mäkö");
    await web.waitFor("the name typed", 5000, async () => (await web.cells(page, 14, 28, 4)) === "4d 84 6b 94");
    await page.press(["Enter"]);
    const row = "31 2e 20 4d 84 6b 94";  // "1. Mäkö"
    await web.waitFor("the list", 5000, async () => (await web.cells(page, 7, 21, 7)) === row);
    // The worker keeps the site: once it runs, the network may go.
    await page.evaluate(() => navigator.serviceWorker.ready.then(() => true));
    for (const offline of [false, true]) {
      site.offline = offline;
      await page.reload();
      await web.expectScreen(page, `${engine}-intro-again-${offline}`, "intro-rimo", 15000);
      await page.evaluate(() => document.getElementById("picture").focus());
      await page.press(["Enter"]);
      await web.expectScreen(page, `${engine}-waiting-again`, "game-waiting-sound-off", 5000);
      await page.press(["Escape"]);
      await web.waitFor("the list kept", 5000, async () => (await web.cells(page, 7, 21, 7)) === row);
    }
    site.offline = false;
  });
});

// A score file offered to the import button is read by the game's reader,
// taken only once the player confirms, and downloaded byte for byte.
test(`${engine}: a score file is imported only when it reads and the player confirms, and downloaded`,
     { timeout: 120000 }, async () => {
  await withEngine({}, async (browser) => {
    const page = await openGame(browser, "rimo");
    // A name without its score: the reader runs out of data (62).
    assert.match(await page.offerScoreFile(web.scoreFile(`${engine}-broken.dat`, "Liisa\r\n")), /ei voi lukea.*62/);
    const offered = "Liisa\r\n 50 \r\n\x8e\x84ni\r\n 7 \r\n";
    const file = web.scoreFile(`${engine}-offered.dat`, offered);
    assert.match(await page.offerScoreFile(file, "dismiss"), /ei korvattu/);
    assert.match(await page.offerScoreFile(file, "accept"), /tuotu: 2/);
    assert.deepEqual(await page.downloadScoreFile("rimo.dat"), web.bytes(offered));
    await page.evaluate(() => document.getElementById("picture").focus());
    await page.press(["Enter"]);
    await web.expectScreen(page, `${engine}-import-waiting`, "game-waiting-sound-off", 5000);
    await page.press(["Escape"]);
    await web.waitFor("the imported list", 5000, async () =>
      (await web.cells(page, 7, 21, 8)) === "31 2e 20 4c 69 69 73 61" &&
      (await web.cells(page, 8, 21, 7)) === "32 2e 20 8e 84 6e 69");
  });
});
