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
    // the window of a quarter second being measured, and the spreads of the
    // last few windows.
    this.window = { fromFrame: 0, leastMs: Infinity, mostMs: -Infinity };
    this.spreadsMs = [];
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

  // The frames one burst plays before the page can answer, from the spreads
  // of the last windows.
  measureBurst() {
    const leadMs = (currentFrame / sampleRate) * 1000 - Date.now();
    const window = this.window;
    window.leastMs = Math.min(window.leastMs, leadMs);
    window.mostMs = Math.max(window.mostMs, leadMs);
    const spreadMs = window.mostMs - window.leastMs;
    if (currentFrame - window.fromFrame >= sampleRate / 4) {
      this.spreadsMs = [...this.spreadsMs.slice(-7), spreadMs];
      this.window = { fromFrame: currentFrame, leastMs: leadMs, mostMs: leadMs };
    }
    // The largest of the last eight windows and the current one, but none
    // over three times their median: WebKitGTK's bursts vary from window to
    // window, and a stall that the thread made up in one go is no burst.
    const spreads = [...this.spreadsMs, spreadMs].sort((a, b) => a - b);
    const median = spreads[Math.floor(spreads.length / 2)];
    const burstMs = Math.max(...spreads.filter((spread) => spread <= 3 * median));
    this.burstFrames = Math.min(Math.ceil((burstMs * sampleRate) / 1000), 64 * this.chunkFrames);
  }

  process(inputs, outputs) {
    this.measureBurst();
    const out = outputs[0][0];
    let done = 0;
    while (done < out.length && this.chunks.length > 0) {
      const chunk = this.chunks[0];
      const count = Math.min(out.length - done, chunk.length - this.at);
      out.set(chunk.subarray(this.at, this.at + count), done);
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
