// What the page says in words: the status line under the controls, and the
// notice over the picture at the end of a run, with the next run after it.
"use strict";

(() => {
  const page = RimoPage;
  const statusLine = document.getElementById("status");
  const notice = document.getElementById("notice");
  const againButton = document.getElementById("again");

  // A status line's words: Finnish and, beside it, English (or English
  // alone).
  page.writeSaid = (line, finnish, english) => {
    line.textContent = finnish;
    if (!english) return;
    const inEnglish = document.createElement("span");
    inEnglish.lang = "en";
    inEnglish.textContent = (finnish ? " · " : "") + english;
    line.appendChild(inEnglish);
  };

  // The line under the controls.
  page.say = (finnish, english) => page.writeSaid(statusLine, finnish, english);

  // A failure that ends what the page can do: over the picture, as the end
  // of a run is, without the button (a reload is the way on).
  page.sayOverPicture = (finnish, english) => {
    page.showNotice(finnish, english, false);
    document.getElementById("spoken").textContent = finnish;
  };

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
