// The game's sleeps: a rest until a time or a keystroke, and a sleep until
// a moment, each ended by a call of `wake` (the game's stack is rewound).
"use strict";

(() => {
  const page = RimoPage;
  let waker = null;
  let restTimer = null;

  // Timers set from a timer's callback are held back to 4 ms once nested
  // five deep, and the game sets its next timer from the callback that woke
  // it. A poll's rest may take that long (the game's clock moves in
  // hundredths), but a tone queued behind another must not miss its step:
  // that wait starts from a message, which unnests its timer, and a message
  // takes it from the timer's early wake-up to the moment itself.
  const wakeChannel = new MessageChannel();
  let messageWake = null;
  wakeChannel.port1.onmessage = () => {
    const wake = messageWake;
    messageWake = null;
    if (wake) wake();
  };
  function viaMessage(wake) {
    messageWake = wake;
    wakeChannel.port2.postMessage(0);
  }

  const timerLeadMs = 2;
  function sleepUntil(deadlineMs, wake) {
    const leftMs = deadlineMs - performance.now();
    if (leftMs > timerLeadMs) {
      setTimeout(() => viaMessage(() => sleepUntil(deadlineMs, wake)), leftMs - timerLeadMs);
    } else {
      viaMessage(leftMs <= 0 ? wake : () => sleepUntil(deadlineMs, wake));
    }
  }
  page.sleepUntil = (deadlineMs, wake) => viaMessage(() => sleepUntil(deadlineMs, wake));

  // The game sleeps until `ms` have passed or a keystroke arrives. A timer
  // drops the fraction of a millisecond; one that woke the game before its
  // countdown changes would cost a second wake-up, held back to 4 ms.
  page.rest = (ms, wake) => {
    waker = wake;
    if (ms !== Infinity) restTimer = setTimeout(page.wakeGame, Math.ceil(ms));
  };

  // A keystroke given to the game ends its rest at once.
  page.wakeGame = () => {
    clearTimeout(restTimer);
    restTimer = null;
    const wake = waker;
    waker = null;
    if (wake) wake();
  };
})();
