// Start-up, once every part of the page is in place: the picture fitted and
// focused, then the game's script loaded (or, for a page opened as a file,
// what to do instead).
"use strict";

(() => {
  const page = RimoPage;
  const edition = page.edition;

  // A page opened as a file cannot load its game: say so and how to play.
  function openedAsFile() {
    page.sayOverPicture("Tämä sivu on avattu tiedostona, eikä selain lataa peliä siten. Pelaa sitä " +
                        "verkkopalvelimen kautta: esimerkiksi `make serve-web` tai " +
                        "`python3 -m http.server` sivuston hakemistossa, ja avaa " +
                        "http://127.0.0.1:8000/" + edition + ".html.",
                    "This page was opened as a file, and a browser does not load the game that way. " +
                        "Play it through a web server: for instance `make serve-web`, or " +
                        "`python3 -m http.server` in the site's directory, then open " +
                        "http://127.0.0.1:8000/" + edition + ".html.");
  }

  function startGame() {
    page.startProgram(edition + ".js", {
      stopped: (what) => ["Peli pysähtyi virheeseen (" + what + "). Lataa sivu uudelleen.",
                          "The game stopped at a failure (" + what + "). Reload the page."],
      notLoaded: (src) => ["Peliä ei voitu ladata (" + src + "). Tarkista verkkoyhteys ja lataa sivu uudelleen.",
                           "The game could not be loaded (" + src + "). Check the network and reload the page."],
      notKept: ["Selain ei tallentanut peliä: se ei toimi ilman verkkoyhteyttä.",
                "The browser did not keep the game: it will not play offline."],
    });
  }

  page.fit();
  page.focusPicture();
  if (location.protocol === "file:") openedAsFile();
  else startGame();
})();
