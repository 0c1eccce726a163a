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
    this.leastLeadMs = Infinity;  // the least the rendering ran ahead of the wall clock
    this.burstFrames = 0;  // the most it ran ahead beyond that, in frames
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

  // The frames one burst plays before the page can answer.
  measureBurst() {
    const leadMs = (currentFrame / sampleRate) * 1000 - Date.now();
    this.leastLeadMs = Math.min(this.leastLeadMs, leadMs);
    const aheadFrames = Math.ceil(((leadMs - this.leastLeadMs) * sampleRate) / 1000);
    this.burstFrames = Math.min(Math.max(this.burstFrames, aheadFrames), 64 * this.chunkFrames);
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
    const askAt = 3 * this.chunkFrames + this.burstFrames;
    if (this.queued > 0 && this.queued <= askAt && !this.asked) {
      this.asked = true;
      this.port.postMessage({ stream: this.stream, queued: this.queued });
    }
    return true;
  }
}

registerProcessor("rimo-sound", RimoSound);
