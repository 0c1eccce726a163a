// The picture: the game's 640x480 frame scaled to the device's pixels, the
// page laid out beside or below it, only changed rows uploaded, and full
// screen.
"use strict";

(() => {
  const page = RimoPage;
  const { width, height } = page;
  const stage = document.getElementById("stage");
  const controls = document.getElementById("controls");
  const picture = document.getElementById("picture");
  // Desynchronized: the picture goes to the screen without waiting for the
  // page's compositing, which a reaction game wants, and costs the page's
  // thread far less per changed frame. Browsers without it ignore the hint.
  const pictureContext = picture.getContext("2d", { alpha: false, desynchronized: true });
  const screen = document.getElementById("screen");
  const context = screen.getContext("2d", { alpha: false });
  // The frame starts black, and rows the game has not changed are never
  // uploaded. WebKit ignores `alpha: false` and starts a canvas transparent:
  // a band's smoothed edge would blend those rows in, be drawn part
  // transparent and leave a faint trace of the screen before it.
  context.fillStyle = "#000";
  context.fillRect(0, 0, width, height);
  let frameRequested = false;

  // The picture is drawn at a whole factor (`prescale`) and shown at the
  // largest size that fits the room in device pixels, its canvas exactly
  // that many pixels. When a whole factor fills (nearly) the room every game
  // pixel is exactly that many device pixels; between factors the picture at
  // the factor above is shrunk with bilinear smoothing, so that only the
  // edges between game pixels blend ("sharp bilinear"), never the uneven
  // strokes of nearest neighbour at a fraction.
  const prescaled = document.createElement("canvas");
  const prescaledContext = prescaled.getContext("2d", { alpha: false });
  let prescale = 0;
  let shownX = 0;
  let shownY = 0;
  let whole = 0;

  // The height the player sees: a phone's keyboard covers the window's
  // lower part without (always) making the window smaller.
  const viewHeight = () => (window.visualViewport ? Math.min(window.innerHeight, window.visualViewport.height)
                                                  : window.innerHeight);
  const typing = document.getElementById("typing");

  // While the name is typed only the game's keys stay beside the picture:
  // the device keyboard takes the room the other controls had.
  function layOut() {
    const seen = viewHeight();
    const wide = window.innerWidth * 3 > seen * 4;
    document.body.classList.toggle("side", wide);
    document.body.classList.toggle("below", !wide);
    document.body.classList.toggle("typing", Boolean(typing) && document.activeElement === typing);
    document.body.style.height = window.visualViewport ? seen + "px" : "";
  }

  // On a tall window the picture sits at the top with the controls right
  // under it, the room left over below them (on a phone, nearer the thumbs
  // than a band of black between picture and buttons would be); its room is
  // the window's height less the controls'.
  function fit() {
    const full = Boolean(document.fullscreenElement);
    if (!full) layOut();
    const atTop = !full && document.body.classList.contains("below");
    const ratio = window.devicePixelRatio || 1;
    const roomX = Math.floor(stage.clientWidth * ratio);
    const roomY = Math.floor((atTop ? Math.max(0, viewHeight() - controls.offsetHeight)
                                    : stage.clientHeight) * ratio);
    const scale = Math.max(Math.min(roomX / width, roomY / height), 1 / 8);
    const factor = Math.max(1, Math.ceil(scale));
    // A whole factor that leaves only a sliver of the room unused is worth
    // more than the sliver.
    whole = scale >= 1 && Math.floor(scale) >= scale * 0.97 ? Math.floor(scale) : 0;
    const sizeX = whole ? width * whole : onLayoutGrid(Math.floor(width * scale), ratio);
    const sizeY = whole ? height * whole : onLayoutGrid(Math.floor(height * scale), ratio);
    picture.style.width = sizeX / ratio + "px";
    picture.style.height = sizeY / ratio + "px";
    picture.style.left = onLayoutGrid(Math.floor((roomX - sizeX) / 2), ratio) / ratio + "px";
    picture.style.top = atTop ? "0px" : onLayoutGrid(Math.floor((roomY - sizeY) / 2), ratio) / ratio + "px";
    stage.style.flex = atTop ? `0 0 ${sizeY / ratio}px` : "";
    picture.dataset.scale = scale.toFixed(4);
    if (factor !== prescale || sizeX !== shownX || sizeY !== shownY) {
      prescale = factor;
      shownX = sizeX;
      shownY = sizeY;
      prescaled.width = width * factor;
      prescaled.height = height * factor;
      picture.width = sizeX;
      picture.height = sizeY;
      prescaledContext.imageSmoothingEnabled = false;
      drawPicture(0, height - 1);
    }
    watchPixelRatio(ratio);
  }

  // The largest count of device pixels up to `pixels` that is a whole
  // number of the layout's 1/64 CSS pixels: a canvas placed and sized off
  // that grid is resampled once more by the browser.
  function onLayoutGrid(pixels, ratio) {
    for (let d = pixels; d > Math.max(0, pixels - 256); --d) {
      const units = (d / ratio) * 64;
      if (Math.abs(units - Math.round(units)) < 1e-6) return d;
    }
    return pixels;
  }

  // A change of the device pixel ratio (a zoom, another monitor) fits anew.
  let ratioQuery = null;
  function watchPixelRatio(ratio) {
    if (!window.matchMedia || (ratioQuery && ratioQuery.ratio === ratio)) return;
    if (ratioQuery) ratioQuery.list.removeEventListener("change", fit);
    ratioQuery = { ratio, list: window.matchMedia(`(resolution: ${ratio}dppx)`) };
    ratioQuery.list.addEventListener("change", fit);
  }

  // Game rows first..last anew: at the whole factor, then shrunk into the
  // shown canvas, a game row of margin on each side so that the blended
  // edges at the band's ends come out as in a drawing of the whole picture.
  function drawPicture(first, last) {
    const rows = last - first + 1;
    prescaledContext.drawImage(screen, 0, first, width, rows, 0, first * prescale,
                               width * prescale, rows * prescale);
    const from = Math.max(0, first - 1);
    const to = Math.min(height - 1, last + 1);
    const perRow = shownY / height;
    pictureContext.save();
    pictureContext.beginPath();
    const top = Math.floor(first * perRow) - 1;
    pictureContext.rect(0, top, shownX, Math.ceil((last + 1) * perRow) + 1 - top);
    pictureContext.clip();
    pictureContext.imageSmoothingEnabled = whole === 0;
    pictureContext.imageSmoothingQuality = "low";
    pictureContext.drawImage(prescaled, 0, from * prescale, width * prescale, (to - from + 1) * prescale,
                             0, from * perRow, shownX, (to - from + 1) * perRow);
    pictureContext.restore();
  }

  page.fit = fit;
  page.showPicture = () => fit();

  // Only the rows that changed since the last animation frame are uploaded.
  function paint() {
    frameRequested = false;
    const rgba = Module._rimoTakeChangedRows(page.rowsOut);
    const first = Module.HEAP32[page.rowsOut >> 2];
    const last = Module.HEAP32[(page.rowsOut >> 2) + 1];
    if (!rgba || first > last) return;
    const start = rgba + first * width * 4;
    const bytes = new Uint8ClampedArray(Module.HEAPU8.buffer, start, (last - first + 1) * width * 4);
    context.putImageData(new ImageData(bytes, width, last - first + 1), 0, first);
    drawPicture(first, last);
  }

  page.rowsChanged = () => {
    if (frameRequested) return;
    frameRequested = true;
    requestAnimationFrame(paint);
  };

  page.toggleFullScreen = () => {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (stage.requestFullscreen) {
      stage.requestFullscreen().catch(() => page.say("Selain ei antanut siirtyä koko näyttöön.",
                                                    "The browser did not allow full screen."));
    }
  };

  window.addEventListener("resize", fit);
  if (window.visualViewport) window.visualViewport.addEventListener("resize", fit);
  // The board has no name field.
  if (typing) {
    typing.addEventListener("focus", fit);
    typing.addEventListener("blur", fit);
  }
  document.addEventListener("fullscreenchange", fit);
  document.getElementById("fullscreen").addEventListener("click", page.toggleFullScreen);
})();
