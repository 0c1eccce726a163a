// What the page says in words: the status line under the controls, and the
// notice over the picture at the end of a run, with the next run after it.
"use strict";

(() => {
  const page = RimoPage;
  const statusLine = document.getElementById("status");
  const notice = document.getElementById("notice");
  const againButton = document.getElementById("again");

  page.say = (text) => { statusLine.textContent = text; };

  page.showNotice = (finnish, english, withButton) => {
    document.getElementById("notice-text").textContent = finnish;
    document.getElementById("notice-english").textContent = english;
    againButton.hidden = !withButton;
    notice.hidden = false;
  };

  // The exit status stays readable on the page: 0, or 1 after a failure.
  page.programEnded = (failure, exitStatus) => {
    page.exitStatus = exitStatus;
    page.ready = false;
    page.ended = true;
    page.showNotice((failure ? failure + ". " : "") +
                        "Peli päättyi. Uusi peli alkaa Enterillä, napautuksella tai painikkeesta.",
                    "The game has ended. Enter, a tap or the button starts a new one.", true);
    page.follow();
  };

  page.playAgain = () => {
    if (!page.ended) return;
    page.ended = false;
    notice.hidden = true;
    page.ready = true;
    page.focusPicture();
    page.follow();
    Module._rimoPlayAgain();
  };

  againButton.addEventListener("click", page.playAgain);
})();
