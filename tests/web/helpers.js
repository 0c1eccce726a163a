// What the browser tests, the class's tests and the page benchmarks share,
// loaded without side effects (browser.js makes an output directory as it
// loads): a wait for a condition, bounded in time; a pause of real time; a
// program run to its end; keys typed as a Finnish keyboard sends them; a
// score file's bytes.
"use strict";

const assert = require("node:assert/strict");
const { spawn } = require("node:child_process");

// Real time passing: a player's pace between keys, or a span over which a
// page is watched. Never in place of waiting for what should happen: that is
// waitFor.
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Until `condition` (which may return a promise) holds, looked at every
// `everyMs`; fails naming `what` after `timeoutMs`.
async function waitFor(what, timeoutMs, condition, everyMs = 100) {
  const deadline = Date.now() + timeoutMs;
  while (!(await condition())) {
    if (Date.now() > deadline) assert.fail(`timed out waiting for ${what}`);
    await sleep(everyMs);
  }
}

// `program` run to its end in `cwd` (the current directory unless given),
// with `env` (this process's unless given): its exit code and what it wrote
// to its standard output and error.
function run(program, args, { cwd, env } = {}) {
  return new Promise((resolve) => {
    const child = spawn(program, args, { cwd, env, stdio: ["ignore", "pipe", "pipe"] });
    let output = "";
    child.stdout.on("data", (data) => { output += data; });
    child.stderr.on("data", (data) => { output += data; });
    child.on("exit", (code) => resolve({ code, output }));
  });
}

// Keys as a Finnish keyboard sends them: the letter in `key`, the place of
// the key (as on a US keyboard) in `code`.
const finnishKeys = {
  "ä": { code: "Quote", keyCode: 222 },
  "ö": { code: "Semicolon", keyCode: 186 },
  "å": { code: "BracketLeft", keyCode: 219 },
};

// TEXT typed into a puppeteer page of Chromium over the DevTools protocol.
async function typeFinnish(page, text) {
  const session = await page.createCDPSession();
  for (const character of text) {
    const lower = character.toLowerCase();
    const special = finnishKeys[lower];
    const upper = character !== lower;
    const code = special ? special.code : /[a-z]/i.test(character) ? `Key${character.toUpperCase()}` : "";
    const keyCode = special ? special.keyCode : character.toUpperCase().charCodeAt(0);
    const common = { key: character, code, windowsVirtualKeyCode: keyCode, modifiers: upper ? 8 : 0 };
    await session.send("Input.dispatchKeyEvent",
                       { type: "keyDown", text: character, unmodifiedText: lower, ...common });
    await session.send("Input.dispatchKeyEvent", { type: "keyUp", ...common });
  }
  await session.detach();
}

// The score file of [name, score] entries, in the order given, as latin1 text.
const fileOf = (entries) => entries.map(([name, score]) => `${name}\r\n ${score} \r\n`).join("");

module.exports = { fileOf, run, sleep, typeFinnish, waitFor };
