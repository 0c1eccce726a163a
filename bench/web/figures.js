// How the page benchmarks print and take their figures: each beside its
// limit in one aligned line, and the page's main thread from Chromium's own
// task accounting.
"use strict";

const { sleep } = require("../../tests/web/browser.js");

function report(what, measured, limit, within) {
  console.log(`  ${what.padEnd(62)} ${measured.padEnd(22)} ${limit.padEnd(32)} ${within ? "within" : "OVER THE LIMIT"}`);
}

// The page's main thread over the next `ms`, as a share of a core (TaskDuration).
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

module.exports = { mainThreadShare, report };
