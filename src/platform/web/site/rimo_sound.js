// The page's audio output, on the audio thread: plays the chunks of samples
// that the game renders on the page's thread, in order, and asks for the next
// chunk once only one is left, as a sound device asks for its next buffer.
// A chunk that starts a new stream replaces what is still queued: the stream
// before it ended in silence.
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
    this.port.onmessage = (event) => this.receive(event.data);
  }

  receive({ samples, newStream, stream }) {
    if (newStream) {
      this.stream = stream;
      this.chunks = [];
      this.at = 0;
      this.queued = 0;
    }
    this.chunks.push(samples);
    this.queued += samples.length;
    this.asked = false;
  }

  process(inputs, outputs) {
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
    if (this.queued > 0 && this.queued <= this.chunkFrames && !this.asked) {
      this.asked = true;
      this.port.postMessage(this.stream);
    }
    return true;
  }
}

registerProcessor("rimo-sound", RimoSound);
