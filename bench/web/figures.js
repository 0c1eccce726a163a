// How the page benchmarks print a figure: beside its limit, in one aligned
// line.
"use strict";

function report(what, measured, limit, within) {
  console.log(`  ${what.padEnd(62)} ${measured.padEnd(22)} ${limit.padEnd(32)} ${within ? "within" : "OVER THE LIMIT"}`);
}

module.exports = { report };
