// Eight browser pages (Chromium, each with a profile of its own) and eight
// desktop save programs saving into shared folders at the same moment, on
// Debian's servers started here (RIMO_CLASS_SERVERS: Apache unless it names
// others, "nginx,lighttpd,rclone"; the pages and programs take turns among
// them): the pages play a rimo game each and end it together while the
// programs are released; both score files of each server must then hold
// every entry meant for it exactly once, in order. And on Apache, a page's
// save that waits for another's lock gives the wait up at Esc, also in the
// middle of a slow answer.
"use strict";

const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const test = require("node:test");
const puppeteer = require(path.join(process.env.RIMO_NODE_MODULES, "puppeteer-core"));
const { fileOf, run, waitFor } = require("../web/helpers.js");
const { classSite } = require("./class_site.js");
const { escEndsLockWait } = require("./lock_wait.js");

const driver = process.env.RIMO_SHARED_SAVE_DRIVER;
const kPages = 8;
const kPrograms = 8;
const servers = (process.env.RIMO_CLASS_SERVERS || "apache").split(",");

function launch(profile) {
  const args = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--mute-audio"];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  return puppeteer.launch({ executablePath: "/usr/bin/chromium", headless: true, args,
                            userDataDir: profile, defaultViewport: { width: 900, height: 700 } });
}

// The list's file of [name, score] entries, highest first.
const listOf = (entries) => fileOf([...entries].sort((a, b) => b[1] - a[1]));

// Until the page's game is at screen `wanted` (RimoPage.phase).
const phase = (page, wanted, timeout) =>
  page.waitForFunction((name) => RimoPage.phase === name, { polling: 10, timeout }, wanted);

test(`eight pages and eight programs save at once into ${servers.join(", ")}`, { timeout: 240000 }, async () => {
  const state = fs.mkdtempSync(path.join(os.tmpdir(), "rimo-class-"));
  // One site and folder for each server; page and program i use server
  // i % servers.length.
  const sites = [];
  const browsers = [];
  try {
    for (const kind of servers) sites.push(await classSite(kind === "apache" ? "" : kind));
    const folderOf = (i) => sites[i % servers.length].folder;
    const pages = [];
    for (let i = 0; i < kPages; ++i) {
      const browser = await launch(fs.mkdtempSync(path.join(state, "profile-")));
      browsers.push(browser);
      const page = await browser.newPage();
      await page.goto(`${folderOf(i)}../rimo.html`, { waitUntil: "load" });
      pages.push(page);
    }
    // Each page has drawn its intro: the game runs and takes keys.
    for (const page of pages) {
      await page.waitForFunction(() => {
        const canvas = document.getElementById("picture");
        const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
        for (let i = 0; i < data.length; i += 4) if (data[i] || data[i + 1] || data[i + 2]) return true;
        return false;
      }, { polling: 200, timeout: 60000 });
    }
    // Every page leaves the intro and plays a few alternations: page i
    // scores 3 + i.
    await Promise.all(pages.map(async (page, i) => {
      await page.focus("#picture");
      await page.keyboard.press("Space");
      await phase(page, "game", 10000);
      for (let k = 0; k < 3 + i; ++k) await page.keyboard.press(k % 2 === 0 ? "ArrowLeft" : "ArrowRight");
    }));
    // The 20-second game runs out on every page.
    await Promise.all(pages.map((page) => phase(page, "name", 40000)));
    const own = fs.mkdtempSync(path.join(state, "own-"));
    const programs = [];
    for (let i = 0; i < kPrograms; ++i) {
      const edition = i % 2 === 0 ? "rimo" : "vukerimo";
      programs.push(run(driver, [folderOf(i), `D${i}`, String(100 + i), edition, "30", "0"], { cwd: own }));
    }
    await Promise.all(pages.map(async (page, i) => {
      await page.keyboard.type(`B${i}`);
      await page.keyboard.press("Enter");
    }));
    const ended = await Promise.all(programs);
    assert.deepEqual(ended.map((program) => program.code), new Array(kPrograms).fill(0),
                     ended.map((program) => program.output).join(""));
    for (const [s, kind] of servers.entries()) {
      const rimo = [];
      const vukerimo = [];
      for (let i = s; i < kPages; i += servers.length) rimo.push([`B${i}`, 3 + i]);
      for (let i = s; i < kPrograms; i += servers.length) {
        (i % 2 === 0 ? rimo : vukerimo).push([`D${i}`, 100 + i]);
      }
      const scores = sites[s].scores;
      const read = (name) => (fs.existsSync(path.join(scores, name)) ? fs.readFileSync(path.join(scores, name), "latin1") : "");
      // The pages' saves may still be under way; the comparisons below say what differs.
      await waitFor(`${kind}: every page's save`, 20000, () => read("rimo.dat") === listOf(rimo), 200).catch(() => {});
      assert.equal(read("rimo.dat"), listOf(rimo), `${kind}: rimo.dat`);
      assert.equal(read("vukerimo.dat"), listOf(vukerimo), `${kind}: vukerimo.dat`);
    }
    assert.ok(!fs.existsSync(path.join(own, "rimo.dat.kept")), "a program fell back");
  } finally {
    for (const browser of browsers) await browser.close();
    for (const site of sites) {
      site.stop();
      site.remove();
    }
    fs.rmSync(state, { recursive: true, force: true });
  }
});

test("Esc ends a page's wait for another's lock at once, in the middle of a slow answer, and keeps the result",
     { timeout: 90000, skip: !servers.includes("apache") && "on Apache alone, in class_site_esc_test" },
     () => escEndsLockWait("chromium"));
