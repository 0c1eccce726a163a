// The class's board in the engine RIMO_WEB_ENGINE (firefox or webkit,
// tests/web/engines.js) against Debian's Apache: the folder's list as the
// game's list screen draws it, a result arriving highlighted within 5 s,
// only conditional looks answered 304 while nothing changes, and the last
// list kept with its note while the server is away, live again after. And
// a page's save waiting for another's lock, given up at Esc (lock_wait.js).
"use strict";

const assert = require("node:assert/strict");
const fs = require("node:fs");
const test = require("node:test");
const engines = require("../web/engines.js");
const { fileOf, sleep, waitFor } = require("../web/helpers.js");
const { expectListOf, row } = require("./board_pages.js");
const { classSite } = require("./class_site.js");
const { escEndsLockWait } = require("./lock_wait.js");

const engine = engines.engineName;

// Every request the board's program sends, as the page's fetch sees it.
function countRequests() {
  window.rimoAsked = [];
  const send = RimoClass.send;
  RimoClass.send = async (method, url, headers, ...rest) => {
    const status = await send(method, url, headers, ...rest);
    window.rimoAsked.push({ method, conditional: headers.includes("If-None-Match: "), status });
    return status;
  };
}

test(`${engine}: the board shows the folder's list and follows it`, { timeout: 240000 }, async () => {
  const site = await classSite();
  const dir = engines.workDir(engine);
  let browser = null;
  try {
    let entries = [["Aino", 250], ["Bertta", 180], ["Cecilia", 95]];
    site.putList(fileOf(entries));
    browser = await engines.launchEngine(engine, dir);
    const page = await browser.newPage();
    await page.setViewport({ width: 1400, height: 1100 });
    await page.goto(`${site.folder}../board.html?edition=rimo`);
    await expectListOf(page, fileOf(entries), null, `${engine}-board-list`, 30000);

    await page.evaluate(countRequests);
    await sleep(9000);
    const asked = await page.evaluate(() => window.rimoAsked);
    assert.ok(asked.length >= 3 && asked.length <= 6, `${asked.length} looks in 9 s`);
    for (const request of asked) assert.deepEqual(request, { method: "GET", conditional: true, status: 304 });

    entries = [["Aino", 250], ["Daniel", 200], ["Bertta", 180], ["Cecilia", 95]];
    site.putList(fileOf(entries));
    await expectListOf(page, fileOf(entries), ["Daniel", "200"], `${engine}-board-arrival`, 5000);

    site.stop();
    await waitFor("the note under the frame", 15000,
                  async () => (await row(page, 24)) === "    Luokan kansiota ei saada nyt luettua.");
    assert.equal(await row(page, 8, 20, 14), " 2. Daniel");
    site.start();
    entries = [["Eeva", 300], ...entries];
    site.putList(fileOf(entries));
    await expectListOf(page, fileOf(entries), ["Eeva", "300"], `${engine}-board-back`, 15000);
  } finally {
    if (browser) await browser.close();
    site.stop();
    site.remove();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test(`${engine}: Esc ends a page's wait for another's lock at once, in the middle of a slow answer, and keeps the result`,
     { timeout: 90000 }, () => escEndsLockWait(engine));
