// A page's save that waits for another's lock, given up at Esc in the middle
// of a slow answer, in any engine of tests/web/engines.js: the list comes at
// once, the LOCK under way is abandoned (its fetch ended, not merely the
// game's wait), and the result is kept in the page's storage.
"use strict";

const assert = require("node:assert/strict");
const fs = require("node:fs");
const http = require("node:http");
const path = require("node:path");
const engines = require("../web/engines.js");
const { classSite } = require("./class_site.js");

// Between the pages and the server: every request passed on as it is, a
// LOCK only after `delayMs`. It counts the LOCKs that arrive and says when
// one's asker went away before its answer.
function slowLockProxy(serverPort, delayMs) {
  const seen = { locks: 0, onLock: () => {}, onAbandoned: () => {} };
  const proxy = http.createServer((request, response) => {
    const passOn = () => {
      const upstream = http.request({ host: "127.0.0.1", port: serverPort, method: request.method,
                                      path: request.url, headers: request.headers }, (answer) => {
        response.writeHead(answer.statusCode, answer.headers);
        answer.pipe(response);
      });
      upstream.on("error", () => response.destroy());
      request.pipe(upstream);
    };
    if (request.method !== "LOCK") return passOn();
    seen.locks += 1;
    const timer = setTimeout(passOn, delayMs);
    response.on("close", () => {
      if (response.writableFinished) return;
      clearTimeout(timer);
      seen.onAbandoned();
    });
    seen.onLock();
  });
  return new Promise((resolve) => proxy.listen(0, "127.0.0.1", () => resolve({ proxy, seen })));
}

// Until the page's game is at screen `wanted` (RimoPage.phase).
const phase = (page, wanted, timeoutMs) => engines.waitUntil(`the ${wanted} screen`, timeoutMs,
  async () => (await page.evaluate(() => typeof RimoPage !== "undefined" && RimoPage.phase)) === wanted);

// The bytes of `name` in the page's storage, or null.
function storedFile(name) {
  return new Promise((resolve, reject) => {
    const open = indexedDB.open("rimo");
    open.onsuccess = () => {
      const read = open.result.transaction("files").objectStore("files").get(name);
      read.onsuccess = () => resolve(read.result ? [...new Uint8Array(read.result)] : null);
      read.onerror = () => reject(read.error);
    };
    open.onerror = () => reject(open.error);
  });
}

async function escEndsLockWait(engine) {
  const dir = engines.workDir(`${engine}-esc`);
  const site = await classSite();
  const { proxy, seen } = await slowLockProxy(site.port, 3000);
  const address = `http://127.0.0.1:${proxy.address().port}`;
  let browser = null;
  try {
    // The class's list, whose lock another save holds for the whole test.
    const file = `${site.folder}rimo.dat`;
    assert.ok((await fetch(file, { method: "PUT", body: "A\r\n 1 \r\n" })).ok);
    const held = await fetch(file, {
      method: "LOCK",
      headers: { Timeout: "Second-600", Depth: "0", "Content-Type": "application/xml" },
      body: '<?xml version="1.0"?><lockinfo xmlns="DAV:"><lockscope><exclusive/></lockscope>' +
            "<locktype><write/></locktype></lockinfo>",
    });
    assert.ok(held.ok, `the test's own LOCK answered ${held.status}`);
    browser = await engines.launchEngine(engine, path.join(dir, "engine"));
    const page = await browser.newPage();
    await page.setViewport({ width: 900, height: 700 });
    await page.goto(`${address}/rimo.html`);
    await phase(page, "intro", 60000);
    await page.evaluate(() => document.getElementById("picture").focus());
    await page.press("Space");
    await phase(page, "game", 5000);
    for (let k = 0; k < 4; ++k) await page.press(k % 2 === 0 ? "ArrowLeft" : "ArrowRight");
    await phase(page, "name", 40000);
    await page.typeText("E1");
    // The save's first try meets the lock (423, three seconds late); its
    // second is then held in the proxy when Esc comes.
    const secondLock = new Promise((resolve) => { seen.onLock = () => seen.locks === 2 && resolve(); });
    await page.press("Enter");
    await phase(page, "saving", 10000);
    await secondLock;
    const abandoned = new Promise((resolve) => { seen.onAbandoned = resolve; });
    const escAt = Date.now();
    await page.press("Escape");
    await phase(page, "list", 5000);
    const tookMs = Date.now() - escAt;
    assert.ok(tookMs < 500, `the list came ${tookMs} ms after Esc`);
    await Promise.race([abandoned, new Promise((resolve, reject) =>
      setTimeout(() => reject(new Error("the LOCK under way was not given up")), 1000))]);
    const kept = await page.evaluate(storedFile, "rimo.dat.kept");
    assert.ok(kept, "no rimo.dat.kept in the page's storage");
    assert.equal(Buffer.from(kept).toString("latin1"), `${address}/scores/\r\nE1\r\n 4 \r\n`);
  } finally {
    if (browser) await browser.close();
    proxy.close();
    site.stop();
    site.remove();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

module.exports = { escEndsLockWait };
