// A class's site for the browser tests and benchmarks: the site of `make web`
// served as `make serve-class` serves it (tools/serve_class.sh: a copy with
// config.json naming its folder scores/), on a free port of its own.
"use strict";

const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { freePort } = require("../web/free_port.js");

const serveClass = path.join(__dirname, "../../tools/serve_class.sh");

// Started on Apache, or the server `options` names ("nginx", "lighttpd",
// "rclone", as tools/dav_server.sh takes them). stop() and start() end the
// server and start it again (the folder kept), remove() takes it all away.
async function classSite(options = "") {
  const state = fs.mkdtempSync(path.join(os.tmpdir(), "rimo-class-site-"));
  const port = await freePort();
  const served = path.join(state, "site");
  const site = {
    state,
    served,
    port,
    url: `http://127.0.0.1:${port}/`,
    folder: `http://127.0.0.1:${port}/scores/`,
    scores: path.join(served, "scores"),
    scoreFile: path.join(served, "scores", "rimo.dat"),
    start: () => execFileSync("sh", [serveClass, "start", process.env.RIMO_WEB_SITE, state, String(port), options]),
    stop: () => execFileSync("sh", [serveClass, "stop", state]),
    remove: () => fs.rmSync(state, { recursive: true, force: true }),
    // As a save puts it: a new file renamed into place.
    putList(bytes) {
      fs.writeFileSync(site.scoreFile + ".new", bytes, "latin1");
      fs.renameSync(site.scoreFile + ".new", site.scoreFile);
    },
  };
  site.start();
  return site;
}

module.exports = { classSite };
