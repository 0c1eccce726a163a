// A TCP port on 127.0.0.1 that nothing listens on at the moment, for a server
// a test or benchmark starts (Apache, the site's own server). Kept apart
// from browser.js, which makes an output directory as it loads.
"use strict";

const net = require("node:net");

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

module.exports = { freePort };
