// The class's shared score list for the page: the folder named in
// config.json beside the pages, and the requests the game makes to it
// (WebDAV over fetch), each within its time-out and its size bound. Logins
// are the browser's own; nothing of them passes through here.
"use strict";

const RimoClass = (() => {
  const page = {};
  let folder;

  // The folder's URL, resolved against the page; null without a setting
  // (no config.json is none) or when config.json cannot be read (the server
  // out of reach, a failure), which is said and noted in `unreachable`; the
  // next call then asks again.
  const configTimeoutMs = 4000;
  page.unreachable = false;
  page.folder = () => {
    if (folder === undefined) {
      folder = fetch("config.json", { cache: "no-store", credentials: "same-origin",
                                      signal: AbortSignal.timeout(configTimeoutMs) })
        .then((response) => {
          if (response.status === 404) return null;
          if (!response.ok) throw new Error("config.json answered " + response.status);
          return response.json();
        })
        .then((config) => {
          page.unreachable = false;
          const value = config && typeof config.sharedScores === "string" ? config.sharedScores : "";
          return value === "" ? null : new URL(value, document.baseURI).href;
        })
        .catch(() => {
          page.unreachable = true;
          folder = undefined;
          say("Luokan asetuksia (config.json) ei voitu lukea: tulokset tallentuvat vain tähän selaimeen.",
              "The class's settings (config.json) could not be read: the results are kept in this browser only.");
          return null;
        });
    }
    return folder;
  };

  // A page that says the folder's state in its own words (the class's
  // board, which keeps no results of its own) silences these lines.
  page.silent = false;

  // Why the last save or read fell back, in the game's words for the
  // administrator: shown in brackets behind the English line until a save
  // works.
  let why = "";
  let finnishLine = "";
  let englishLine = "";

  page.why = (text) => {
    why = text;
    console.warn(text);
    show();
  };

  // The class's line under the game, in Finnish and English.
  function say(finnish, english) {
    finnishLine = finnish;
    englishLine = english || "";
    show();
  }

  // The line is made once, at the first thing said.
  let line = null;
  function show() {
    if (page.silent) return;
    if (!line) {
      line = document.createElement("p");
      line.id = "class-status";
      line.setAttribute("role", "status");
      document.body.appendChild(line);
    }
    const english = why === "" ? englishLine : englishLine === "" ? why : englishLine + " (" + why + ")";
    RimoPage.writeSaid(line, finnishLine, english);
  }

  async function bodyWithin(response, maxBytes) {
    // A 204 or a 304 has no body at all.
    if (response.body === null) return new Uint8Array(0);
    // Refused by its declared length, before the body is fetched.
    const declared = Number(response.headers.get("Content-Length"));
    if (Number.isFinite(declared) && declared > maxBytes) {
      response.body.cancel();
      return null;
    }
    const reader = response.body.getReader();
    const parts = [];
    let size = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      size += value.length;
      if (size > maxBytes) {
        reader.cancel();
        return null;
      }
      parts.push(value);
    }
    const body = new Uint8Array(size);
    let at = 0;
    for (const part of parts) {
      body.set(part, at);
      at += part.length;
    }
    return body;
  }

  page.answer = null;

  const givenUp = "given up";

  // The status, or 0 when no whole answer came; the answer waits in
  // page.answer for the game to take. `abort`, when given, can end the
  // request early (its reason givenUp: the game stopped waiting).
  page.send = async (method, url, headerLines, body, timeoutMs, maxBytes,
                     abort = new AbortController()) => {
    const headers = new Headers();
    for (const line of headerLines.split("\n")) {
      const colon = line.indexOf(": ");
      if (colon > 0) headers.append(line.slice(0, colon), line.slice(colon + 2));
    }
    const timer = setTimeout(() => abort.abort(), timeoutMs);
    try {
      const response = await fetch(url, {
        method,
        headers,
        body: method === "GET" || method === "HEAD" ? undefined : body,
        signal: abort.signal,
        cache: "no-store",
        credentials: "same-origin",
        redirect: "error",
      });
      const bytes = await bodyWithin(response, maxBytes);
      if (bytes === null) return 0;
      let lines = "";
      response.headers.forEach((value, name) => { lines += name + ": " + value + "\n"; });
      page.answer = { headers: lines, body: bytes };
      noteAnswer(method, response.status);
      return response.status;
    } catch (error) {
      // A request the player gave up says nothing of the server.
      if (abort.signal.reason !== givenUp) noteAnswer(method, 0);
      return 0;
    } finally {
      clearTimeout(timer);
    }
  };

  // The game's request under way: the game awaits it in slices, asking
  // between them whether it still wants the answer, so that Esc ends a save's
  // lock wait in the middle of a slow answer too.
  let underWay = null;

  page.begin = (method, url, headerLines, body, timeoutMs, maxBytes) => {
    const abort = new AbortController();
    underWay = { abort, status: page.send(method, url, headerLines, body, timeoutMs, maxBytes, abort) };
  };

  // The status once the answer is in; -1 when `sliceMs` passed first, or a
  // keystroke came (the game's rest, which a key ends). No slices: -1 never.
  page.awaitAnswer = async (sliceMs) => {
    const { status } = underWay;
    if (sliceMs < 0) return finished(await status);
    const slice = new Promise((wake) => RimoPage.rest(sliceMs, () => wake(-1)));
    const first = await Promise.race([status, slice]);
    if (first === -1) return -1;
    RimoPage.wakeGame();  // ends the slice's rest, which nobody awaits now
    return finished(first);
  };

  function finished(status) {
    underWay = null;
    return status;
  }

  page.giveUp = () => {
    underWay.abort.abort(givenUp);
    underWay = null;
  };

  // A new file sent says the result is in; a save that fails says it is not.
  function noteAnswer(method, status) {
    const fine = (status >= 200 && status < 300) || status === 304;
    if (method === "GET") {
      if (!fine && status !== 404) {
        say("Luokan listaa ei voitu lukea: tässä näkyvät tämän selaimen omat tulokset.",
            "The class's list could not be read: this shows this browser's own results.");
      }
      return;
    }
    if (method !== "PUT" && method !== "MOVE" && method !== "LOCK") return;
    if (fine) {
      if (method !== "LOCK") {
        why = "";
        say("");
      }
    } else if (status !== 423 && status !== 405 && status !== 501) {
      say("Tuloksesi ei ole vielä luokan listassa: se on tallessa täällä ja lähtee seuraavan tallennuksen mukana.",
          "Your result is not yet in the class's list: it is kept here and sent with your next save.");
    }
  }

  return page;
})();
