// The page around the game in Debian's headless Chromium: the picture fills
// the window sharply at any device pixel ratio, touch and an input method
// play a whole game on a phone, a screen reader reads what the screen says,
// the page's controls are reached by keyboard, a new run follows the end,
// and a page once loaded plays offline.
"use strict";

const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { after, before, test } = require("node:test");
const web = require("./browser.js");

let site;
before(async () => { site = await web.serveSite(); });
after(() => site.server.close());

const phone = { width: 412, height: 915, deviceScaleFactor: 2.625, isMobile: true, hasTouch: true };
const phoneAgent = "Mozilla/5.0 (Linux; Android 14; Pixel 8) Mobile";

async function openEmulated(browser, url, viewport, userAgent) {
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  page.errors = errors;
  await page.emulate({ viewport, userAgent: userAgent || (await browser.userAgent()) });
  await page.goto(url, { waitUntil: "load" });
  return page;
}

// Until the picture's place, size and scale stay the same over two frames:
// the page fits it anew as the controls around it are laid out.
async function layoutSettled(page) {
  const layout = () => page.evaluate(() => new Promise((resolve) => {
    requestAnimationFrame(() => requestAnimationFrame(() => {
      const picture = document.getElementById("picture");
      const box = picture.getBoundingClientRect();
      resolve([box.left, box.top, box.width, box.height, picture.width, picture.height, picture.dataset.scale].join());
    }));
  }));
  let last = await layout();
  await web.waitFor("the picture's layout to settle", 5000, async () => {
    const now = await layout();
    const same = now === last;
    last = now;
    return same;
  }, 0);
}

// The picture as the screen shows it, read back from a screenshot in device
// pixels, against the game's own 640x480 picture: how many device pixels
// differ (by more than `tolerance` in a channel) from the picture scaled
// exactly by whole factors, by the sharp method, and by nearest neighbour.
async function readBack(page, name, fromScreenshot) {
  const shot = await page.screenshot({ encoding: "base64" });
  fs.writeFileSync(path.join(web.outputDir, `${name}-screenshot.png`), Buffer.from(shot, "base64"));
  return page.evaluate(async (png, fromScreenshot) => {
    const ratio = window.devicePixelRatio;
    const shown = document.getElementById("picture");
    const box = shown.getBoundingClientRect();
    const [left, top] = [Math.round(box.left * ratio), Math.round(box.top * ratio)];
    const [w, h] = [Math.round(box.width * ratio), Math.round(box.height * ratio)];
    const image = new Image();
    image.src = "data:image/png;base64," + png;
    await image.decode();
    const canvas = document.createElement("canvas");
    canvas.width = w;
    canvas.height = h;
    const context = canvas.getContext("2d");
    context.drawImage(image, left, top, w, h, 0, 0, w, h);
    const seen = fromScreenshot ? context.getImageData(0, 0, w, h).data
                                : shown.getContext("2d").getImageData(0, 0, w, h).data;
    const source = document.getElementById("screen").getContext("2d").getImageData(0, 0, 640, 480).data;
    const factor = Math.ceil(Math.min(w / 640, h / 480));
    const at = (x, y, c) => source[(y * 640 + x) * 4 + c];
    // One axis of the sharp method: the prescaled pixel under the device
    // pixel's centre, blended with its neighbour by distance.
    const taps = (device, deviceSize, size) => {
      const u = Math.max(0, Math.min(size * factor - 1, (device + 0.5) * (size * factor) / deviceSize - 0.5));
      const i = Math.floor(u);
      const j = Math.min(i + 1, size * factor - 1);
      return [Math.floor(i / factor), Math.floor(j / factor), u - i];
    };
    let wholeOff = 0;
    let sharpOff = 0;
    let nearestOff = 0;
    const tolerance = 40;
    for (let y = 0; y < h; ++y) {
      const [y0, y1, fy] = taps(y, h, 480);
      const ny = Math.floor((y + 0.5) * 480 / h);
      for (let x = 0; x < w; ++x) {
        const [x0, x1, fx] = taps(x, w, 640);
        const nx = Math.floor((x + 0.5) * 640 / w);
        let whole = false;
        let sharp = false;
        let nearest = false;
        for (let c = 0; c < 3; ++c) {
          const value = seen[(y * w + x) * 4 + c];
          const blend = (at(x0, y0, c) * (1 - fx) + at(x1, y0, c) * fx) * (1 - fy) +
                        (at(x0, y1, c) * (1 - fx) + at(x1, y1, c) * fx) * fy;
          if (Math.abs(value - blend) > tolerance) sharp = true;
          if (value !== at(Math.floor(x * 640 / w), Math.floor(y * 480 / h), c)) whole = true;
          if (Math.abs(value - at(nx, ny, c)) > tolerance) nearest = true;
        }
        wholeOff += whole;
        sharpOff += sharp;
        nearestOff += nearest;
      }
    }
    return { w, h, left, top, wholeFactor: w % 640 === 0 && w / 640 === h / 480 ? w / 640 : 0,
             pixels: w * h, wholeOff, sharpOff, nearestOff, windowHeight: window.innerHeight * ratio };
  }, shot, fromScreenshot);
}

test("the picture fills the window sharply at any device pixel ratio", { timeout: 90000 }, async () => {
  const browser = await web.launch(web.newProfile());
  try {
    const cases = [
      { name: "desktop-1920x937", viewport: { width: 1920, height: 937, deviceScaleFactor: 1 } },
      { name: "laptop-1280x800-dpr1.25", viewport: { width: 1280, height: 800, deviceScaleFactor: 1.25 } },
      { name: "phone-412x915-dpr2.625", viewport: phone, userAgent: phoneAgent },
      { name: "whole-1600x980", viewport: { width: 1600, height: 980, deviceScaleFactor: 1 } },
    ];
    for (const { name, viewport, userAgent } of cases) {
      const page = await openEmulated(browser, site.url + "rimo.html", viewport, userAgent);
      await web.expectScreen(page, `${name}-intro`, "intro-rimo", 10000);
      await layoutSettled(page);
      const seen = await readBack(page, name, !viewport.isMobile);
      const report = JSON.stringify(seen);
      if (seen.wholeFactor) {
        assert.equal(seen.wholeOff, 0, `${name}: a game pixel is not ${seen.wholeFactor} device pixels: ${report}`);
      } else {
        // Between factors only the edges between game pixels blend.
        assert.ok(seen.sharpOff <= seen.pixels * 0.002, `${name}: not the sharp method: ${report}`);
        assert.ok(seen.nearestOff > seen.pixels * 0.01, `${name}: nearest neighbour at a fraction: ${report}`);
      }
      if (name.startsWith("desktop")) {
        assert.ok(seen.h >= 0.9 * seen.windowHeight, `the picture is under 90 % of the height: ${report}`);
      }
      if (name.startsWith("whole")) assert.equal(seen.wholeFactor, 2, report);
      assert.deepEqual(page.errors, []);
      await page.close();
    }
  } finally {
    await browser.close();
  }
});

// A tap of one finger at (x, y) CSS pixels, as a touch screen sends it.
async function tap(session, x, y) {
  await session.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [{ x, y }] });
  await session.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
}

async function accessibleNames(page) {
  const session = await page.createCDPSession();
  const { nodes } = await session.send("Accessibility.getFullAXTree");
  await session.detach();
  return nodes.map((node) => [node.role && node.role.value, node.name && node.name.value]);
}

async function waitForSpoken(page, pattern, timeoutMs) {
  await web.waitFor(`the screen reader to read ${pattern}`, timeoutMs, async () =>
    (await accessibleNames(page)).some(([, name]) => name && pattern.test(name)));
}

const typedName = (page) => web.cells(page, 14, 28, 4);

// The touch keys shown (by the part the screen gives each) and whether the
// sound switch can be used: what the game's description of the screen offers.
async function waitForKeys(page, keys, sound) {
  const shown = () => page.evaluate(() => ({
    keys: [...document.querySelectorAll("#keys button")].filter((b) => !b.hidden)
        .map((b) => b.dataset.key || b.id),
    sound: !document.getElementById("sound").disabled,
  }));
  await web.waitFor(`the keys ${keys}`, 5000, async () => {
    const now = await shown();
    return now.keys.join(" ") === keys.join(" ") && now.sound === sound;
  });
}

test("a phone plays a 30-tap game and saves a name composed by its keyboard; a screen reader reads along",
     { timeout: 120000 }, async () => {
  const browser = await web.launch(web.newProfile());
  try {
    const page = await openEmulated(browser, site.url + "rimo.html", phone, phoneAgent);
    const session = await page.createCDPSession();
    await web.expectScreen(page, "phone-intro", "intro-rimo", 10000);
    await waitForKeys(page, ["enter"], false);
    await waitForSpoken(page, /Jatka painamalla jotain nappulaa\.\.\.\. jos uskallat!/, 5000);
    const names = await accessibleNames(page);
    assert.ok(names.some(([role, name]) => /^(img|image)$/.test(role) && /RIMO versio 1\.0/.test(name)), "no picture role");
    const box = await page.$eval("#stage", (stage) => {
      const r = stage.getBoundingClientRect();
      return { left: r.left, top: r.top, width: r.width, height: r.height };
    });
    const y = box.top + box.height / 2;
    const leftHalf = box.left + box.width * 0.25;
    const rightHalf = box.left + box.width * 0.75;
    // A tap leaves the intro, as any key does.
    await tap(session, rightHalf, y);
    await web.expectScreen(page, "phone-waiting", "game-waiting-sound-off", 5000);
    await waitForKeys(page, ["esc"], true);
    await waitForSpoken(page, /Äänet poissa/, 5000);
    for (let i = 0; i < 30; ++i) {
      await tap(session, i % 2 ? rightHalf : leftHalf, y);
      await web.sleep(60);
    }
    await web.waitFor("the time up", 30000, () => web.cellsLit(page, 14, 15, 12));
    assert.equal(await web.cells(page, 12, 38, 4), "20 33 30 20");  // " 30 "
    await waitForSpoken(page, /Aika loppui! Tuloksesi: 30/, 5000);
    await waitForKeys(page, ["enter", "esc", "keyboard"], false);

    // A tap on the picture opens the device keyboard: the name field.
    await tap(session, leftHalf, y);
    await web.waitFor("the name field", 5000, () => page.evaluate(() => document.activeElement.id === "typing"));
    // A plain insertion, a deletion and an autocorrected word.
    await session.send("Input.insertText", { text: "Ab" });
    await web.waitFor("Ab", 5000, async () => (await web.cells(page, 14, 28, 3)) === "41 62 5f");
    await page.evaluate(() => document.execCommand("delete"));
    await web.waitFor("A", 5000, async () => (await web.cells(page, 14, 28, 2)) === "41 5f");
    await page.evaluate(() => {
      const field = document.getElementById("typing");
      field.value = "Äly";
      field.dispatchEvent(new InputEvent("input", { inputType: "insertReplacementText", data: "Äly" }));
    });
    await web.waitFor("Äly", 5000, async () => (await web.cells(page, 14, 28, 4)) === "8e 6c 79 5f");
    for (let i = 0; i < 3; ++i) await page.keyboard.press("Backspace");
    await web.waitFor("an empty name", 5000, async () => (await web.cells(page, 14, 28, 1)) === "5f");
    // The field's second guard, the event's own mark: an input that says it
    // is part of a composition gives the game nothing, even when the field
    // saw no composition start (one begun before the field had the focus).
    await page.evaluate(() => {
      const field = document.getElementById("typing");
      field.value = "Ö";
      field.dispatchEvent(new InputEvent("input", { inputType: "insertCompositionText", data: "Ö", isComposing: true }));
    });
    await web.sleep(300);
    assert.equal(await web.cells(page, 14, 28, 1), "5f", "an input marked as composing reached the game");
    await page.evaluate(() => {
      const field = document.getElementById("typing");
      field.value = "";
      field.dispatchEvent(new InputEvent("input", { inputType: "deleteContentBackward" }));
    });
    // The composing keyboard: only the committed word reaches the game, once.
    // The first guard, the open composition, holds back even an input the
    // keyboard does not mark as composing (some report their composing text
    // as plain insertions).
    for (const text of ["M", "Mä", "Mäk", "Mäkö"]) {
      await session.send("Input.imeSetComposition", { text, selectionStart: text.length, selectionEnd: text.length });
      if (text === "Mä") {
        await page.evaluate(() => document.getElementById("typing").dispatchEvent(
            new InputEvent("input", { inputType: "insertText", data: "ä" })));
      }
    }
    await web.sleep(300);
    assert.equal(await web.cells(page, 14, 28, 1), "5f", "a composition in progress reached the game");
    await session.send("Input.insertText", { text: "Mäkö" });
    await web.waitFor("Mäkö", 5000, async () => (await web.cells(page, 14, 28, 5)) === "4d 84 6b 94 5f");
    await web.sleep(300);
    assert.equal(await web.cells(page, 14, 28, 6), "4d 84 6b 94 5f 20");
    await waitForSpoken(page, /Anna nimesi: Mäkö/, 5000);
    await page.keyboard.press("Enter");
    await web.waitFor("the list", 5000, async () => (await web.cells(page, 7, 21, 7)) === "31 2e 20 4d 84 6b 94");
    // The device keyboard closes with the name entered.
    assert.notEqual(await page.evaluate(() => document.activeElement.id), "typing");
    await waitForSpoken(page, /1\. Mäkö/, 5000);
    await waitForKeys(page, ["enter", "esc", "up", "down"], false);
    assert.deepEqual(await web.downloadScoreFile(browser, page, "rimo.dat"), web.bytes("M\x84k\x94\r\n 30 \r\n"));
    assert.deepEqual(page.errors, []);
    await session.detach();
  } finally {
    await browser.close();
  }
});

// Where the picture and the page stand: the picture's box, and how far the
// page reaches past the window either way.
async function layoutSeen(page) {
  return page.evaluate(() => {
    const r = document.getElementById("picture").getBoundingClientRect();
    const scroller = document.scrollingElement;
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width,
             innerWidth, innerHeight, scrollWidth: scroller.scrollWidth, scrollHeight: scroller.scrollHeight };
  });
}

// The name screen with the device keyboard up: the keyboard is a smaller
// window (Chromium's visual viewport follows the emulated height).
test("a phone's name screen keeps the picture readable with the device keyboard up, upright and sideways",
     { timeout: 90000 }, async () => {
  const browser = await web.launch(web.newProfile());
  try {
    const upright = { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true };
    const page = await openEmulated(browser, site.url + "rimo.html", upright, phoneAgent);
    const session = await page.createCDPSession();
    await web.expectScreen(page, "keyboard-intro", "intro-rimo", 10000);
    const box = await page.$eval("#stage", (stage) => {
      const r = stage.getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    });
    await tap(session, box.x, box.y);
    await waitForKeys(page, ["esc"], true);
    for (let i = 0; i < 10; ++i) {
      await tap(session, box.x + (i % 2 ? 60 : -60), box.y);
      await web.sleep(60);
    }
    await web.waitFor("the time up", 30000, () => web.cellsLit(page, 14, 15, 12));
    await waitForKeys(page, ["enter", "esc", "keyboard"], false);
    await tap(session, box.x, box.y);
    await web.waitFor("the name field", 5000, () => page.evaluate(() => document.activeElement.id === "typing"));
    await session.send("Input.insertText", { text: "Aino" });
    await web.waitFor("Aino", 5000, async () => (await web.cells(page, 14, 28, 5)) === "41 69 6e 6f 5f");
    const cases = [
      { name: "upright-keyboard", viewport: { ...upright, height: 490 }, leastWidth: 0.9 * 390 },
      { name: "sideways", viewport: { ...upright, width: 844, height: 390 }, leastWidth: 0 },
      { name: "sideways-keyboard", viewport: { ...upright, width: 844, height: 200 }, leastWidth: 0 },
    ];
    for (const { name, viewport, leastWidth } of cases) {
      await page.setViewport(viewport);
      await web.waitFor(`the picture laid out for ${name}`, 5000, async () => {
        const seen = await layoutSeen(page);
        return seen.innerHeight === viewport.height;
      });
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      const seen = await layoutSeen(page);
      fs.writeFileSync(path.join(web.outputDir, `${name}-screenshot.png`), await page.screenshot());
      // A layout wider than the window makes a phone's window wider.
      assert.equal(seen.innerWidth, viewport.width, `${name}: the window grew`);
      assert.ok(seen.width >= leastWidth, `${name}: the picture is ${seen.width} px wide`);
      assert.ok(seen.scrollWidth <= seen.innerWidth, `${name}: the page is ${seen.scrollWidth} px wide`);
      assert.ok(seen.scrollHeight <= seen.innerHeight, `${name}: the page is ${seen.scrollHeight} px high`);
      assert.ok(seen.left >= 0 && seen.top >= 0 && seen.right <= seen.innerWidth + 0.5 &&
                seen.bottom <= seen.innerHeight + 0.5, `${name}: the picture is cut: ${JSON.stringify(seen)}`);
      // Each control shown is whole inside the window.
      const cut = await page.$$eval("#controls button, #controls .button, #controls a", (shown) =>
        shown.filter((c) => c.offsetParent).map((c) => [c.textContent, c.getBoundingClientRect()])
             .filter(([, r]) => r.right > innerWidth + 0.5 || r.bottom > innerHeight + 0.5).map(([t]) => t));
      assert.deepEqual(cut, [], `${name}: controls out of the window`);
    }
    assert.equal(await page.evaluate(() => document.activeElement.id), "typing");
    assert.deepEqual(page.errors, []);
    await session.detach();
  } finally {
    await browser.close();
  }
});

// The words of each control shown, against the middle of its box: the
// import label (a label, as only a file input opens the chooser) looks as
// the buttons do, on a tall window with the controls below the picture and
// on a wide one with them beside it.
test("every control's words sit in the middle of its box, below the picture and beside it",
     { timeout: 60000 }, async () => {
  const browser = await web.launch(web.newProfile());
  try {
    const cases = [
      { name: "below", viewport: { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true },
        userAgent: phoneAgent },
      { name: "beside", viewport: { width: 1280, height: 800, deviceScaleFactor: 1 } },
    ];
    for (const { name, viewport, userAgent } of cases) {
      const page = await openEmulated(browser, site.url + "rimo.html", viewport, userAgent);
      await web.expectScreen(page, `${name}-controls-intro`, "intro-rimo", 10000);
      const askew = await page.$$eval("#controls button, #controls .button", (controls) =>
        controls.filter((control) => control.offsetParent).map((control) => {
          const words = document.createRange();
          const boxes = [];
          const walker = document.createTreeWalker(control, NodeFilter.SHOW_TEXT);
          while (walker.nextNode()) {
            if (!walker.currentNode.textContent.trim()) continue;
            words.selectNodeContents(walker.currentNode);
            boxes.push(...words.getClientRects());
          }
          const box = control.getBoundingClientRect();
          const left = Math.min(...boxes.map((b) => b.left));
          const right = Math.max(...boxes.map((b) => b.right));
          const top = Math.min(...boxes.map((b) => b.top));
          const bottom = Math.max(...boxes.map((b) => b.bottom));
          return { control: control.id || control.textContent.trim(),
                   across: (left + right) / 2 - (box.left + box.right) / 2,
                   down: (top + bottom) / 2 - (box.top + box.bottom) / 2 };
        }).filter(({ across, down }) => Math.abs(across) > 1.5 || Math.abs(down) > 1.5));
      assert.deepEqual(askew, [], `${name}: words off the middle of their control`);
      assert.deepEqual(page.errors, []);
      await page.close();
    }
  } finally {
    await browser.close();
  }
});

async function focusedControl(page) {
  return page.evaluate(() => {
    const element = document.activeElement;
    return element.id || element.getAttribute("href") || element.tagName;
  });
}

test("the page's controls are reached by keyboard without a key of the game's; the sound switch agrees with Space",
     { timeout: 60000 }, async () => {
  const browser = await web.launch(web.newProfile());
  try {
    const page = await web.openPage(browser, site.url + "rimo.html");
    await web.expectScreen(page, "keys-intro", "intro-rimo", 10000);
    await page.keyboard.press("F6");
    const reached = [await focusedControl(page)];
    for (let i = 0; i < 5; ++i) {
      await page.keyboard.press("Tab");
      reached.push(await focusedControl(page));
    }
    for (const control of ["fullscreen", "download", "load", "index.html"]) {
      assert.ok(reached.includes(control), `${control} not reached: ${reached}`);
    }
    // Enter on the focused download button is the button's.
    await page.focus("#download");
    await page.keyboard.press("Enter");
    await web.waitFor("the download's answer", 5000, async () =>
      /ei ole vielä/.test(await page.$eval("#status", (status) => status.textContent)));
    await web.expectScreen(page, "keys-intro-kept", "intro-rimo", 1000);
    // F6 goes back to the picture, whose keys are the game's.
    await page.keyboard.press("F6");
    assert.equal(await focusedControl(page), "picture");
    await web.press(page, ["Enter"]);
    await web.expectScreen(page, "keys-waiting", "game-waiting-sound-off", 5000);
    await page.click("#sound");
    await web.expectScreen(page, "keys-sound-on", "game-waiting-sound-on", 5000);
    await web.waitFor("the switch on", 2000, () => page.$eval("#sound", (b) => b.getAttribute("aria-pressed") === "true"));
    await page.focus("#picture");
    await web.press(page, ["Space"]);
    await web.expectScreen(page, "keys-sound-off", "game-waiting-sound-off", 5000);
    await web.waitFor("the switch off", 2000, () => page.$eval("#sound", (b) => b.getAttribute("aria-pressed") === "false"));
    assert.deepEqual(page.errors, []);
  } finally {
    await browser.close();
  }
});

test("after Esc the page says the game has ended, and Enter starts a new run that reads the scores again",
     { timeout: 60000 }, async () => {
  const browser = await web.launch(web.newProfile());
  try {
    const page = await web.openPage(browser, site.url + "rimo.html");
    await web.expectScreen(page, "again-intro", "intro-rimo", 10000);
    await web.press(page, ["Enter"]);
    await web.expectScreen(page, "again-waiting", "game-waiting-sound-off", 5000);
    await web.press(page, ["Escape"]);
    await web.waitFor("the list", 5000, () => web.cellsLit(page, 2, 5, 10));
    await web.press(page, ["Escape"]);
    await web.waitFor("the notice", 5000, () => page.$eval("#notice", (notice) => !notice.hidden));
    assert.match(await page.$eval("#notice", (notice) => notice.textContent), /Peli päättyi.*Enter/s);
    await waitForSpoken(page, /Peli päättyi/, 5000);
    // Another tab stores a score file meanwhile: the next run reads it.
    await page.evaluate(() => new Promise((resolve, reject) => {
      const request = indexedDB.open("rimo", 1);
      request.onsuccess = () => {
        const transaction = request.result.transaction("files", "readwrite");
        transaction.objectStore("files").put(new TextEncoder().encode("Liisa\r\n 50 \r\n"), "rimo.dat");
        transaction.oncomplete = () => { request.result.close(); resolve(); };
        transaction.onerror = () => reject(transaction.error);
      };
      request.onerror = () => reject(request.error);
    }));
    await web.press(page, ["Enter"]);
    await web.expectScreen(page, "again-intro-2", "intro-rimo", 5000);
    assert.equal(await page.$eval("#notice", (notice) => notice.hidden), true);
    await web.press(page, ["Enter"]);
    await web.expectScreen(page, "again-waiting-2", "game-waiting-sound-off", 5000);
    await web.press(page, ["Escape"]);
    await web.waitFor("the stored row", 5000, async () => (await web.cells(page, 7, 21, 8)) === "31 2e 20 4c 69 69 73 61");
    assert.deepEqual(page.errors, []);
  } finally {
    await browser.close();
  }
});

test("a page loaded once plays offline; a page opened as a file says what to do", { timeout: 60000 }, async () => {
  const browser = await web.launch(web.newProfile());
  try {
    const page = await web.openPage(browser, site.url + "vukerimo.html");
    await web.expectScreen(page, "offline-first", "intro-vukerimo", 10000);
    await page.evaluate(() => navigator.serviceWorker.ready);
    const manifest = await page.evaluate(async () =>
      (await fetch(document.querySelector("link[rel=manifest]").href)).json());
    assert.equal(manifest.theme_color, "#000000");
    assert.ok(["fullscreen", "standalone"].includes(manifest.display));
    assert.match(manifest.description, /nuolinäppäintä.*arrow keys/);
    for (const icon of manifest.icons) {
      const status = await page.evaluate(async (src) => (await fetch(src)).status, icon.src);
      assert.equal(status, 200, icon.src);
    }
    await page.setOfflineMode(true);
    await page.reload({ waitUntil: "load" });
    await web.expectScreen(page, "offline-intro", "intro-vukerimo", 10000);
    assert.deepEqual(page.errors, []);
    await page.setOfflineMode(false);

    const asFile = await web.openPage(browser, "file://" + path.join(process.env.RIMO_WEB_SITE, "rimo.html"));
    await web.waitFor("the notice", 5000, () => asFile.$eval("#notice", (notice) => !notice.hidden));
    assert.match(await asFile.$eval("#notice", (notice) => notice.textContent), /tiedostona.*http:\/\/127\.0\.0\.1/s);
    assert.deepEqual(asFile.errors, []);
  } finally {
    await browser.close();
  }
});

test("a game whose code does not load is said over the picture, in both languages", { timeout: 30000 }, async () => {
  const browser = await web.launch(web.newProfile());
  try {
    const page = await browser.newPage();
    await page.setRequestInterception(true);
    page.on("request", (request) => (request.url().endsWith("/rimo.js") ? request.abort() : request.continue()));
    await page.goto(site.url + "rimo.html", { waitUntil: "load" });
    await web.waitFor("the notice", 5000, () => page.$eval("#notice", (notice) => !notice.hidden));
    const said = await page.$eval("#notice", (notice) => notice.textContent);
    assert.match(said, /Peliä ei voitu ladata.*rimo\.js.*The game could not be loaded/s);
    await waitForSpoken(page, /Peliä ei voitu ladata/, 5000);
  } finally {
    await browser.close();
  }
});

// A part of the page that fails to start is said in words on the page, in
// both languages: the sound's audio thread that does not load, the storage
// that does not open.
test("a sound or a storage that fails to start is said on the page, in both languages", { timeout: 60000 }, async () => {
  const cases = [
    { name: "sound", said: /Äänet eivät toimi.*Sound does not work/s,
      prepare: async (page) => {
        await page.setRequestInterception(true);
        page.on("request", (request) => (request.url().endsWith("/rimo_sound.js") ? request.abort() : request.continue()));
      } },
    { name: "storage", said: /ei anna lukea tallennettuja tuloksia.*does not let the page read its stored results/s,
      prepare: (page) => page.evaluateOnNewDocument(() => {
        indexedDB.open = () => { throw new DOMException("The operation is insecure.", "SecurityError"); };
      }) },
  ];
  for (const { name, said, prepare } of cases) {
    const browser = await web.launch(web.newProfile());
    try {
      const page = await browser.newPage();
      await prepare(page);
      await page.goto(site.url + "rimo.html", { waitUntil: "load" });
      await web.expectScreen(page, `${name}-fails-intro`, "intro-rimo", 10000);
      await page.focus("#picture");
      await page.keyboard.press("Enter");
      await web.waitFor(`the ${name} failure said`, 10000, async () =>
        said.test(await page.$eval("#status", (line) => line.textContent)));
    } finally {
      await browser.close();
    }
  }
});

test("the index and the controls speak English beside Finnish", { timeout: 30000 }, async () => {
  const browser = await web.launch(web.newProfile());
  try {
    const index = await web.openPage(browser, site.url);
    assert.equal(await index.$eval("html", (html) => html.lang), "fi");
    assert.match(await index.$$eval("[lang=en]", (all) => all.map((e) => e.textContent).join(" ")),
                 /arrow keys.*20 seconds.*120 seconds/s);
    const page = await web.openPage(browser, site.url + "rimo.html");
    for (const id of ["sound", "fullscreen", "download", "load-label", "help"]) {
      assert.ok(await page.$eval(`#${id}`, (e) => e.querySelector("[lang=en]") !== null), `${id} has no English`);
    }
    assert.deepEqual(page.errors, []);
  } finally {
    await browser.close();
  }
});
