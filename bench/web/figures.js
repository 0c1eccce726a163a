// How the page benchmarks print a figure: beside its limit, in one aligned
// line.
"use strict";

function report(what, measured, limit, within) {
  console.log(`  ${what.padEnd(62)} ${measured.padEnd(22)} ${limit.padEnd(32)} ${within ? "within" : "OVER THE LIMIT"}`);
}

// What the minimal pages do at a key, in both page benchmarks: the game's
// tone length as a plain square wave, the least an engine can do for a tone.
const floorTone = `const tone = audio.createOscillator();
  tone.type = "square";
  tone.frequency.value = 440;
  tone.connect(audio.destination);
  tone.start();
  tone.stop(audio.currentTime + 0.0566);`;

module.exports = { floorTone, report };
