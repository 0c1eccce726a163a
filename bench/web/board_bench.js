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

const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const net = require("node:net");
const os = require("node:os");
const path = require("node:path");
const web = require("../../tests/web/browser.js");

const siteDir = process.env.RIMO_WEB_SITE;
const davServer = path.join(__dirname, "../../tools/dav_server.sh");
const measureMs = 30000;

function report(what, measured, limit, within) {
  console.log(`  ${what.padEnd(62)} ${measured.padEnd(22)} ${limit.padEnd(32)} ${within ? "within" : "OVER THE LIMIT"}`);
}

function freePort() {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// The main thread's share of a core and the folder's requests over `ms`.
async function idleFigures(page, ms) {
  const asked = [];
  const seen = (request) => { if (request.url().includes("/scores/")) asked.push(request); };
  page.on("requestfinished", seen);
  const session = await page.createCDPSession();
  await session.send("Performance.enable");
  const taskSeconds = async () => (await session.send("Performance.getMetrics")).metrics
                                      .find((metric) => metric.name === "TaskDuration").value;
  const before = await taskSeconds();
  const started = Date.now();
  await web.sleep(ms);
  const seconds = (Date.now() - started) / 1000;
  const share = (await taskSeconds() - before) / seconds;
  page.off("requestfinished", seen);
  await session.detach();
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
  const state = fs.mkdtempSync(path.join(os.tmpdir(), "rimo-board-bench-"));
  const served = path.join(state, "site");
  fs.cpSync(siteDir, served, { recursive: true });
  fs.writeFileSync(path.join(served, "config.json"), '{"sharedScores": "scores/"}\n');
  fs.writeFileSync(path.join(served, "empty.html"), "<!doctype html><title>empty</title>\n");
  const port = await freePort();
  execFileSync("sh", [davServer, "start", state, String(port), served, ""]);
  const scoreFile = path.join(served, "scores", "rimo.dat");
  const put = (count) => {
    let bytes = "";
    for (let i = 1; i <= count; ++i) bytes += `P${i}\r\n ${1000 - i} \r\n`;
    fs.writeFileSync(scoreFile, bytes, "latin1");
  };
  const site = `http://127.0.0.1:${port}/`;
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
    execFileSync("sh", [davServer, "stop", state]);
    fs.rmSync(state, { recursive: true, force: true });
  }
  process.exit(0);
})().catch((error) => {
  console.error("board_bench:", error);
  process.exit(2);
});
