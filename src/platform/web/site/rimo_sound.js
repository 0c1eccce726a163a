// The page's audio output, on the audio thread: plays the samples that the
// game renders on the page's thread, in order, and silence when it has none.
// Once three chunks or fewer are left, and more than the audio thread plays
// in one burst, it asks the page for more, as a sound device asks for its
// next buffer, unless the page said it has no more; the page answers only
// when it has more sound. The audio thread runs several quanta at a time (a
// device buffer's worth): Chromium's 512 frames fit in three chunks, but
// WebKitGTK and Firefox on PulseAudio run 20 ms and more ahead in one go, and
// a page asked within three chunks answered a quantum after the queue ran
// dry: each tone's last edge came 1.3 ms late, a 0.37 ms piece of its own.
// How far a burst runs ahead is measured here, as the rendered time against
// the wall clock. Samples that
// start a new stream replace what is still queued: the stream before it
// ended in silence. A stop drops it all.
"use strict";

// The windows whose bursts are weighed: two seconds' worth.
const kWindows = 8;

class RimoSound extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.chunkFrames = options.processorOptions.chunkFrames;
    this.chunks = [];
    this.at = 0;  // frames of the first chunk already played
    this.queued = 0;
    this.asked = false;
    this.stream = 0;  // the page's number of the stream playing
    // How far the rendering ran ahead of the wall clock, least and most, in
    // the quarter second being measured, and the spreads of the last
    // windows in a ring: the audio thread allocates nothing while it plays.
    this.windowFrom = 0;
    this.leastMs = Infinity;
    this.mostMs = -Infinity;
    this.spreadsMs = new Float64Array(kWindows);
    this.sortedMs = new Float64Array(kWindows);
    this.windows = 0;  // windows measured, up to kWindows
    this.nextWindow = 0;
    // From the windows measured: the largest burst, and the most one may be.
    this.closedBurstMs = 0;
    this.mostBurstMs = Infinity;
    this.burstFrames = 0;
    this.port.onmessage = (event) => this.receive(event.data);
  }

  receive({ samples, newStream, stream, stop, last }) {
    if (stop) {
      this.chunks = [];
      this.at = 0;
      this.queued = 0;
      return;
    }
    if (newStream) {
      this.stream = stream;
      this.chunks = [];
      this.at = 0;
      this.queued = 0;
    }
    this.chunks.push(samples);
    this.queued += samples.length;
    this.asked = last;
  }

  // The frames one burst plays before the page can answer: the largest
  // spread of the last windows and the current one, but none over three
  // times their median. WebKitGTK's bursts vary from window to window, and a
  // stall that the thread made up in one go is no burst.
  measureBurst() {
    const leadMs = (currentFrame / sampleRate) * 1000 - Date.now();
    this.leastMs = Math.min(this.leastMs, leadMs);
    this.mostMs = Math.max(this.mostMs, leadMs);
    const spreadMs = this.mostMs - this.leastMs;
    if (currentFrame - this.windowFrom >= sampleRate / 4) {
      this.closeWindow(spreadMs);
      this.windowFrom = currentFrame;
      this.leastMs = leadMs;
      this.mostMs = leadMs;
    }
    const burstMs = spreadMs <= this.mostBurstMs ? Math.max(this.closedBurstMs, spreadMs) : this.closedBurstMs;
    this.burstFrames = Math.min(Math.ceil((burstMs * sampleRate) / 1000), 64 * this.chunkFrames);
  }

  // A window's spread joins the ring, and the median and the largest burst
  // within three times it are worked out once, here.
  closeWindow(spreadMs) {
    this.spreadsMs[this.nextWindow] = spreadMs;
    this.nextWindow = (this.nextWindow + 1) % kWindows;
    this.windows = Math.min(this.windows + 1, kWindows);
    const sorted = this.sortedMs;
    for (let i = 0; i < this.windows; ++i) {
      const spread = this.spreadsMs[i];
      let at = i;
      for (; at > 0 && sorted[at - 1] > spread; --at) sorted[at] = sorted[at - 1];
      sorted[at] = spread;
    }
    this.mostBurstMs = 3 * sorted[Math.floor(this.windows / 2)];
    let burstMs = 0;
    for (let i = 0; i < this.windows && sorted[i] <= this.mostBurstMs; ++i) burstMs = sorted[i];
    this.closedBurstMs = burstMs;
  }

  process(inputs, outputs) {
    this.measureBurst();
    const out = outputs[0][0];
    let done = 0;
    while (done < out.length && this.chunks.length > 0) {
      const chunk = this.chunks[0];
      const count = Math.min(out.length - done, chunk.length - this.at);
      // Copied by hand: a subarray would be a new object every quantum.
      for (let i = 0; i < count; ++i) out[done + i] = chunk[this.at + i];
      done += count;
      this.at += count;
      this.queued -= count;
      if (this.at === chunk.length) {
        this.chunks.shift();
        this.at = 0;
      }
    }
    out.fill(0, done);
    // Asked again only after an answer: the page may have stopped the stream.
    // No earlier than needed: a tone queued before the ask still joins.
    const askAt = Math.max(3 * this.chunkFrames, this.burstFrames + this.chunkFrames);
    if (this.queued > 0 && this.queued <= askAt && !this.asked) {
      this.asked = true;
      this.port.postMessage({ stream: this.stream, queued: this.queued });
    }
    return true;
  }
}

registerProcessor("rimo-sound", RimoSound);
