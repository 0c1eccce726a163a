// The page's sound: the game's samples made on this thread and handed to
// the audio thread's player (rimo_sound.js).
"use strict";

(() => {
  const page = RimoPage;

  // The game renders its samples on this thread, at the audio context's own
  // rate (rimo_sound.js plays them on the audio thread): each tone as soon
  // as the game queues it, up to its end, and the end once the audio thread
  // asks for more. Silence is never rendered: the audio thread plays silence
  // when it has nothing else, so a quiet stream costs nothing until it ends
  // (a timer) or the next tone comes. The context runs while a game with
  // sound on is on the screen or tones sound, so that the first tone does
  // not wait for the audio to start.
  let audio = null;
  let output = null;  // the audio thread's player, once its module is loaded
  let chunkFrames = 0;
  let soundWanted = false;
  let soundExpected = false;
  let streaming = false;
  let stream = 0;
  let suspendTimer = null;
  let endTimer = null;

  // Browsers allow sound only after a gesture: the first key or click.
  page.startSound = () => {
    const AudioContextClass = window.AudioContext || window.webkitAudioContext;
    if (audio || !AudioContextClass || !window.AudioWorkletNode || !page.ready) return;
    audio = new AudioContextClass({ latencyHint: "interactive" });
    chunkFrames = Module._rimoSoundBufferFrames();
    audio.audioWorklet.addModule("rimo_sound.js").then(() => {
      output = new AudioWorkletNode(audio, "rimo-sound", {
        numberOfInputs: 0, outputChannelCount: [1], processorOptions: { chunkFrames } });
      output.port.onmessage = ({ data }) => {
        if (data.stream === stream) sendSamples(false, true);
      };
      output.connect(audio.destination);
      audio.onstatechange = followSound;
      followSound();
    }, () => page.say("Äänet eivät toimi tässä selaimessa: sen äänisäie ei latautunut.",
                      "Sound does not work in this browser: its audio thread did not load."));
  };

  // A stream starts only once the context runs. Firefox makes it suspended
  // and runs it a second later, WebKit takes a while to open its device:
  // the page, which counts a stream's sound as heard by the clock, took the
  // first tones for played while the audio thread still held them, and the
  // next stream replaced them unheard. Until then the tones wait in the
  // game's queue, and the stream starts with them.
  function followSound() {
    if (!output) return;
    if (soundWanted && !streaming && page.ready && audio.state === "running") startStream();
    clearTimeout(suspendTimer);
    // While the game's sound is on the context keeps running, between games
    // too: Firefox and WebKitGTK close their device when it is suspended and
    // open it anew on resume, and what the page played meanwhile, the first
    // second or so of the next game's tones, was lost.
    if (soundExpected || streaming || page.soundOn) {
      if (audio.state !== "running") {
        audio.resume().catch(() => page.say("Selain ei antanut äänten alkaa.",
                                            "The browser did not let the sound start."));
      }
    } else if (audio.state === "running") {
      // Once the chunks the audio thread still holds have been heard.
      suspendTimer = setTimeout(() => audio.suspend().catch(() =>
        page.say("Selain ei antanut äänilaitteen levätä: se pysyy päällä.",
                 "The browser did not let the sound device rest: it stays on.")), 200);
    }
  }

  function startStream() {
    streaming = true;
    stream += 1;
    Module._rimoStartSound();
    sendSamples(true, false);
  }

  // At a new stream at least eight chunks, which costs the first tone
  // nothing: the page is busiest just after a key (the game, the picture),
  // and the audio thread must not run dry before its first answer.
  // The last edge settles only when the audio thread asks: a tone queued
  // behind it until then still follows without a gap.
  function sendSamples(newStream, asked) {
    if (!streaming) return;
    const least = newStream ? 8 * chunkFrames : 0;
    const frames = page.ready ? Module._rimoRenderDueSound(least, audio.sampleRate, asked ? 1 : 0) : least;
    if (frames > 0) {
      const pointer = page.ready ? Module._rimoSoundSamples() : 0;
      const samples = pointer ? Module.HEAPF32.slice(pointer >> 2, (pointer >> 2) + frames)
                              : new Float32Array(frames);
      // The last of the sound known: the audio thread need not ask again.
      const last = !page.ready || Module._rimoSoundFramesDue(audio.sampleRate, 1) === 0;
      output.port.postMessage({ samples, newStream, stream, last }, [samples.buffer]);
      if (last) awaitEnd();
    } else {
      awaitEnd();
    }
  }

  // Nothing left to render: the stream ends once its sound has been heard,
  // unless a tone comes first.
  function awaitEnd() {
    clearTimeout(endTimer);
    if (!page.ready || Module._rimoSoundEnded()) {
      endTimer = null;
      streaming = false;
      soundWanted = false;
      followSound();
    } else {
      endTimer = setTimeout(() => { if (streaming) sendSamples(false, true); },
                            Math.ceil(Module._rimoMsUntilSoundEnds()));
    }
  }

  page.setSoundActive = (active) => {
    soundWanted = active;
    if (active && streaming) {
      sendSamples(false, false);
    } else if (!active && streaming) {
      // The tones were cut off: what the audio thread holds of them goes too.
      streaming = false;
      clearTimeout(endTimer);
      output.port.postMessage({ stop: true, stream });
    }
    followSound();
  };

  // The game's sound switch changed (rimo_screen.js).
  page.followSound = () => followSound();

  page.expectSound = (soon) => {
    soundExpected = soon;
    followSound();
  };
})();
