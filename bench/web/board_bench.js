// The class's board while nothing changes, in Debian's headless Chromium
// against Debian's Apache (tools/dav_server.sh) on 127.0.0.1, each figure
// beside its limit as web_bench.js prints them:
//   - the board's main thread, share of a core over 30 s, from Chromium's
//     own task accounting (TaskDuration), for a list of one window (the
//     board only looks at the folder) and one of 200 (it pages as well);
//   - the requests it makes a minute, and whether each was conditional and
//     answered 304;
// beside the baseline of one run: an empty page that fetches the same file
// with If-None-Match every 2 s, the least any page that follows the folder
// costs.
//
//   node bench/web/board_bench.js   (RIMO_WEB_SITE set)
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const { classSite } = require("../../tests/classroom/class_site.js");
const web = require("../../tests/web/browser.js");
const { fileOf } = require("../../tests/web/helpers.js");
const { report } = require("./figures.js");

const measureMs = 30000;

// The main thread's share of a core and the folder's requests over `ms`.
async function idleFigures(page, ms) {
  const asked = [];
  const seen = (request) => { if (request.url().includes("/scores/")) asked.push(request); };
  page.on("requestfinished", seen);
  const started = Date.now();
  const share = await web.mainThreadShare(page, ms);
  const seconds = (Date.now() - started) / 1000;
  page.off("requestfinished", seen);
  const answered304 = asked.filter((r) => r.headers()["if-none-match"] && r.response() &&
                                          r.response().status() === 304).length;
  return { share, perMinute: asked.length / seconds * 60, all: asked.length, answered304 };
}

async function board(browser, url, what) {
  const page = await web.openPage(browser, url, { ownWindow: true });
  await page.waitForFunction(() => RimoBoard.last && RimoBoard.last.readable, { timeout: 20000 });
  await web.sleep(3000);
  const figures = await idleFigures(page, measureMs);
  report(`board main thread, ${what} (${measureMs / 1000} s)`, `${(figures.share * 100).toFixed(3)} %`,
         "< 1 %", figures.share < 0.01);
  report(`board requests a minute, ${what}`, `${figures.perMinute.toFixed(1)}`, "<= 40, each a 304",
         figures.perMinute <= 40 && figures.answered304 === figures.all);
  await page.close();
}

async function baseline(browser, url) {
  const page = await web.openPage(browser, url, { ownWindow: true });
  await page.evaluate(() => {
    let tag = null;
    const look = () => fetch("scores/rimo.dat", { cache: "no-store", headers: tag ? { "If-None-Match": tag } : {} })
      .then((response) => { tag = response.headers.get("ETag") || tag; return response.arrayBuffer(); })
      .finally(() => setTimeout(look, 2000));
    look();
  });
  await web.sleep(3000);
  const figures = await idleFigures(page, measureMs);
  console.log(`  ${`baseline: empty page fetching If-None-Match every 2 s (${measureMs / 1000} s)`.padEnd(62)} ` +
              `${(figures.share * 100).toFixed(3)} %, ${figures.perMinute.toFixed(1)} a minute`);
  await page.close();
}

(async () => {
  const served = await classSite();
  fs.writeFileSync(path.join(served.served, "empty.html"), "<!doctype html><title>empty</title>\n");
  const put = (count) => {
    const entries = [];
    for (let i = 1; i <= count; ++i) entries.push([`P${i}`, 1000 - i]);
    fs.writeFileSync(served.scoreFile, fileOf(entries), "latin1");
  };
  const site = served.url;
  const browser = await web.launch(web.newProfile());
  try {
    console.log(`The class's board, ${await browser.version()}, headless, Apache on 127.0.0.1`);
    put(12);
    await baseline(browser, site + "empty.html");
    await board(browser, site + "board.html?edition=rimo", "12 entries");
    put(200);
    await board(browser, site + "board.html?edition=rimo", "200 entries, paging");
  } finally {
    await browser.close();
    served.stop();
    served.remove();
  }
  process.exit(0);
})().catch((error) => {
  console.error("board_bench:", error);
  process.exit(2);
});
