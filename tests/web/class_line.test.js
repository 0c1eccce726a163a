// The page's English line about the class's list (rimo_class.js) in node,
// over a document and a fetch of the test's own: a fallback's reason, told by
// the game, stands in brackets behind the player's line until a save works,
// a body declared over the bound is refused before it is read, and a
// config.json out of reach is said and asked for again.
"use strict";

const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");
const { test } = require("node:test");

const site = path.join(__dirname, "../../src/platform/web/site");
// The line is written by the page's notices (rimo_notice.js), as on the page.
const source = ["rimo_notice.js", "rimo_class.js"]
  .map((name) => fs.readFileSync(path.join(site, name), "utf8")).join("\n");

// An element whose text is its own and its children's, as the DOM's.
function element() {
  const children = [];
  let own = "";
  return {
    setAttribute() {},
    appendChild: (child) => children.push(child),
    get textContent() { return own + children.map((child) => child.textContent).join(""); },
    set textContent(text) { own = text; children.length = 0; },
  };
}

// A page with one body and the answers `answer` gives, one per fetch.
function pageWith(answer) {
  const elements = { again: { addEventListener() {} } };
  const document = {
    baseURI: "https://school.example/rimo/",
    getElementById: (id) => elements[id] || null,
    createElement: () => element(),
    body: { appendChild: (element) => { elements[element.id] = element; } },
  };
  const warned = [];
  const context = {
    RimoPage: {}, document, URL, Headers, AbortController, AbortSignal, setTimeout, clearTimeout,
    console: { warn: (text) => warned.push(text) },
    fetch: async (url, init) => answer(url, init),
  };
  vm.createContext(context);
  vm.runInContext(source + "\nthis.RimoClass = RimoClass;", context);
  return { page: context.RimoClass, line: () => (elements["class-status"] || {}).textContent, warned };
}

function response(status, body, headers = {}) {
  let given = false;
  return {
    status,
    headers: new Headers(headers),
    body: body === null ? null : {
      cancel() { this.cancelled = true; },
      getReader: () => ({
        read: async () => (given ? { done: true } : ((given = true), { done: false, value: body })),
        cancel() {},
      }),
    },
  };
}

test("a fallback's reason stands behind the player's line until a save works", async () => {
  let next = response(500, new Uint8Array(0));
  const { page, line, warned } = pageWith(() => next);
  assert.equal(await page.send("GET", "scores/rimo.dat", "", new Uint8Array(0), 1000, 100), 500);
  const reason = "GET https://school.example/rimo/scores/rimo.dat answered 500 Internal Server Error";
  page.why(reason);
  assert.equal(line(),
    "Luokan listaa ei voitu lukea: tässä näkyvät tämän selaimen omat tulokset. · " +
    "The class's list could not be read: this shows this browser's own results. (" + reason + ")");
  assert.deepEqual(warned, [reason]);
  next = response(204, null);
  assert.equal(await page.send("PUT", "scores/rimo.dat", "", new Uint8Array(1), 1000, 100), 204);
  assert.equal(line(), "");
});

test("a reason with no line of the player's own is the line", async () => {
  const { page, line } = pageWith(() => response(423, new Uint8Array(0)));
  await page.send("LOCK", "scores/rimo.dat", "", new Uint8Array(0), 1000, 100);
  page.why("LOCK https://school.example/rimo/scores/rimo.dat answered 423 Locked for 10 s");
  assert.equal(line(), "LOCK https://school.example/rimo/scores/rimo.dat answered 423 Locked for 10 s");
});

test("a body declared over the bound is refused before it is read", async () => {
  const big = response(200, new Uint8Array(10), { "Content-Length": "314572800" });
  const { page } = pageWith(() => big);
  assert.equal(await page.send("GET", "scores/rimo.dat", "", new Uint8Array(0), 1000, 1000), 0);
  assert.equal(big.body.cancelled, true);
});

test("config.json missing is no folder; out of reach or failing is said, and asked for again", async () => {
  const config = (status, json) => ({ status, ok: status >= 200 && status < 300, json: async () => json });
  const cases = [
    { name: "missing", answer: () => config(404), said: false },
    { name: "a server failure", answer: () => config(500), said: true },
    { name: "out of reach", answer: () => { throw new TypeError("NetworkError"); }, said: true },
  ];
  for (const { name, answer, said } of cases) {
    let asked = 0;
    let next = answer;
    const { page, line } = pageWith(() => {
      asked += 1;
      return next();
    });
    assert.equal(await page.folder(), null, name);
    assert.equal(page.unreachable, said, name);
    assert.equal(line() || "", said ? "Luokan asetuksia (config.json) ei voitu lukea: tulokset tallentuvat vain " +
                                      "tähän selaimeen. · The class's settings (config.json) could not be read: " +
                                      "the results are kept in this browser only." : "", name);
    next = () => config(200, { sharedScores: "scores/" });
    assert.equal(await page.folder(), said ? "https://school.example/rimo/scores/" : null, name);
    assert.equal(asked, said ? 2 : 1, name);
    assert.equal(page.unreachable, false, name);
  }
});
