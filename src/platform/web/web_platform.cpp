#include "platform/web/web_platform.h"

#include <emscripten.h>

#include <algorithm>
#include <cstring>
#include <span>

#include "console/screen.h"
#include "console/timer.h"
#include "console/tone_synth.h"
#include "platform/shared/pc_keyboard.h"
#include "platform/shared/screen_json.h"
#include "platform/web/web_keys.h"

namespace rimo {
namespace {

WebPlatform* activePlatform = nullptr;

constexpr std::uint64_t kNsPerMs = 1'000'000;
// The output stops this long after the sound has ended. A new stream
// replaces what the audio thread still holds of the last; by then the last
// tone's end has been heard, unless its samples took longer than this to get
// there. The tail's silence is never made: the output plays silence when it
// has nothing else.
constexpr std::uint64_t kSilentTailNs = 25'000'000;

// clang-format off
EM_JS(int, rimoJsHundredthsOfDay, (), {
  const now = new Date();
  return ((now.getHours() * 60 + now.getMinutes()) * 60 + now.getSeconds()) * 100 +
         Math.floor(now.getMilliseconds() / 10);
});
EM_JS(void, rimoJsShowPicture, (), { RimoPage.showPicture(); });
EM_JS(void, rimoJsRowsChanged, (), { RimoPage.rowsChanged(); });
EM_JS(void, rimoJsScreenDescribed, (const char* json), { RimoPage.describe(UTF8ToString(json)); });
// Every wait of the game in the page is an EM_ASYNC_JS function awaiting
// the page's promise: ASYNCIFY unwinds the game until it settles.
EM_ASYNC_JS(void, rimoJsRest, (double ms), {
  await new Promise((wake) => RimoPage.rest(ms, wake));
});
EM_ASYNC_JS(void, rimoJsWaitForKey, (), {
  await new Promise((wake) => RimoPage.rest(Infinity, wake));
});
EM_ASYNC_JS(void, rimoJsSleepUntil, (double deadlineMs), {
  await new Promise((wake) => RimoPage.sleepUntil(deadlineMs, wake));
});
EM_JS(void, rimoJsSetSoundActive, (int active), { RimoPage.setSoundActive(active !== 0); });
EM_JS(void, rimoJsExpectSound, (int soon), { RimoPage.expectSound(soon !== 0); });
// clang-format on

}  // namespace

WebPlatform* activeWebPlatform() { return activePlatform; }
void setActiveWebPlatform(WebPlatform* platform) { activePlatform = platform; }

WebPlatform::WebPlatform() : rgba_(kScreenWidth * kScreenHeight, kRgbaBytesPalette[kBlack]) {}

void WebPlatform::deliver(Keystroke key) {
  if (sink_ == nullptr) return;
  sink_->deliver(key);
  ++keystrokesDelivered_;
}

bool WebPlatform::openDisplay() {
  rimoJsShowPicture();
  return true;
}

// The game rewrites the same numbers on every pass of its running loop:
// only rows that differ from the picture last taken count as changed. They
// are turned into RGBA once per animation frame, however often the game
// draws in between.
void WebPlatform::presentFrame(const Frame& frame, int firstRow, int lastRow) {
  const RowRange rows = changedRows(taken_, frame, {firstRow, lastRow});
  if (rows.empty()) return;
  copyRows(frame, taken_, rows);
  const bool wasPending = !pendingRows_.empty();
  pendingRows_.include(rows);
  if (!wasPending) rimoJsRowsChanged();
}

WebPlatform::ChangedRows WebPlatform::takeChangedRows() {
  paletteRowsToPixels(taken_, pendingRows_, kRgbaBytesPalette, rgba_);
  const ChangedRows rows{reinterpret_cast<const std::uint8_t*>(rgba_.data()), pendingRows_.first,
                         pendingRows_.last};
  pendingRows_ = {};
  return rows;
}

// The page follows the description once it changes, at its next frame.
void WebPlatform::describeScreen(const ScreenDescription& description) {
  std::string json = screenDescriptionJson(description);
  if (json == description_) return;
  description_ = std::move(json);
  rimoJsScreenDescribed(description_.c_str());
}

std::uint64_t WebPlatform::monotonicNs() {
  return static_cast<std::uint64_t>(emscripten_get_now() * static_cast<double>(kNsPerMs));
}

TimeOfDay WebPlatform::localTimeOfDay() {
  const int h = rimoJsHundredthsOfDay();
  return {h / 360000, h / 6000 % 60, h / 100 % 60, h % 100};
}

// Every wake-up of the page costs it far more than a thread's on the desktop
// (a task, a timer, the game's stack unwound and rewound), so the page rests
// as long as it is offered: the running loop offers the time until its
// countdown next changes. A keystroke ends the rest at once.
void WebPlatform::restBriefly(std::uint64_t maxNs) {
  if (keystrokesDelivered_ == keystrokesSeen_) {
    rimoJsRest(static_cast<double>(maxNs) / static_cast<double>(kNsPerMs));
  }
  keystrokesSeen_ = keystrokesDelivered_;
}

void WebPlatform::waitForKeystroke() {
  if (keystrokesDelivered_ == keystrokesSeen_) rimoJsWaitForKey();
  keystrokesSeen_ = keystrokesDelivered_;
}

void WebPlatform::sleepUntil(std::uint64_t deadlineNs) {
  // The page's clock is the one monotonicNs reads.
  if (deadlineNs > monotonicNs()) rimoJsSleepUntil(static_cast<double>(deadlineNs) / kNsPerMs);
}

void WebPlatform::setSoundActive(bool active) { rimoJsSetSoundActive(active ? 1 : 0); }

void WebPlatform::expectSound(bool soon) { rimoJsExpectSound(soon ? 1 : 0); }

void WebPlatform::connectSound(SampleSource& source) { stream_.emplace(source, kSilentTailNs); }

// As on the desktop, the stream is not held back behind the step clock: a
// tone after silence starts at the first sample made, and a tone queued
// behind another is known to the stream while it waits.
void WebPlatform::startSoundStream() {
  if (stream_) stream_->start(monotonicNs());
}

int WebPlatform::renderDueSound(int leastFrames, int sampleRateHz, bool asked) {
  samples_.clear();
  if (!stream_) return 0;
  const auto make = [&](std::size_t count) {
    const std::size_t at = samples_.size();
    samples_.resize(at + count);
    stream_->render(std::span<float>(samples_).subspan(at), sampleRateHz);
  };
  if (leastFrames > 0) make(static_cast<std::size_t>(leastFrames));
  if (const int due = soundFramesDue(sampleRateHz, asked); due > 0) {
    make(static_cast<std::size_t>(due));
  }
  return static_cast<int>(samples_.size());
}

int WebPlatform::soundFramesDue(int sampleRateHz, bool asked) {
  if (!stream_) return 0;
  const std::uint64_t due = stream_->framesDue(sampleRateHz, ToneSynth::kStepHalfWidthSamples,
                                               asked ? kWebSoundBufferFrames : 0);
  return static_cast<int>(std::min<std::uint64_t>(due, kWebSoundMostFrames));
}

bool WebPlatform::soundHasEnded() {
  return !stream_ || stream_->endedWithTailUnmade(monotonicNs());
}

double WebPlatform::msUntilSoundEnds() {
  if (!stream_) return 0;
  const std::uint64_t silentFrom = stream_->heardToEndNs();
  const std::uint64_t now = monotonicNs();
  return silentFrom > now ? static_cast<double>(silentFrom - now) / kNsPerMs : 0;
}

void WebPlatform::disconnect() {
  sink_ = nullptr;
  stream_.reset();
}

}  // namespace rimo

// What the page's script calls, by these names.
using rimo::activeWebPlatform;
using rimo::Keystroke;

extern "C" {

// The keydown of a KeyboardEvent; 1 when it gave a keystroke, 2 for the
// full-screen switch, 0 otherwise.
EMSCRIPTEN_KEEPALIVE int rimoKeyDown(const char* code, const char* key, int modifiers) {
  const rimo::web::DomKeyDown down{code,
                                   key,
                                   (modifiers & 1) != 0,
                                   (modifiers & 2) != 0,
                                   (modifiers & 4) != 0,
                                   (modifiers & 8) != 0};
  if (rimo::web::isDomFullScreenToggle(down)) return 2;
  const auto keystroke = rimo::web::keystrokeOfDomKeyDown(down);
  if (!keystroke || activeWebPlatform() == nullptr) return 0;
  activeWebPlatform()->deliver(*keystroke);
  return 1;
}

// Text typed into the page's text field (the device keyboard of a phone).
EMSCRIPTEN_KEEPALIVE void rimoTypeText(const char* utf8) {
  if (activeWebPlatform() == nullptr) return;
  for (const Keystroke& key : rimo::keystrokesOfText(utf8)) activeWebPlatform()->deliver(key);
}

// A key of the page's touch buttons.
EMSCRIPTEN_KEEPALIVE void rimoPressKey(int character, int scanCode) {
  if (activeWebPlatform() == nullptr) return;
  activeWebPlatform()->deliver(
      {static_cast<std::uint8_t>(character), static_cast<std::uint8_t>(scanCode)});
}

// The RGBA picture; out[0], out[1] get the changed rows (first > last: none).
EMSCRIPTEN_KEEPALIVE const std::uint8_t* rimoTakeChangedRows(int* out) {
  if (activeWebPlatform() == nullptr) {
    out[0] = 1;
    out[1] = 0;
    return nullptr;
  }
  const auto rows = activeWebPlatform()->takeChangedRows();
  out[0] = rows.firstRow;
  out[1] = rows.lastRow;
  return rows.rgba;
}

// The frames of each chunk the page's audio output asks for.
EMSCRIPTEN_KEEPALIVE int rimoSoundBufferFrames() { return rimo::kWebSoundBufferFrames; }

EMSCRIPTEN_KEEPALIVE void rimoStartSound() {
  if (activeWebPlatform() != nullptr) activeWebPlatform()->startSoundStream();
}

EMSCRIPTEN_KEEPALIVE int rimoRenderDueSound(int leastFrames, int sampleRateHz, int asked) {
  if (activeWebPlatform() == nullptr) return 0;
  return activeWebPlatform()->renderDueSound(leastFrames, sampleRateHz, asked != 0);
}

EMSCRIPTEN_KEEPALIVE const float* rimoSoundSamples() {
  return activeWebPlatform() == nullptr ? nullptr : activeWebPlatform()->soundSamples();
}

EMSCRIPTEN_KEEPALIVE int rimoSoundFramesDue(int sampleRateHz, int asked) {
  return activeWebPlatform() == nullptr
             ? 0
             : activeWebPlatform()->soundFramesDue(sampleRateHz, asked != 0);
}

EMSCRIPTEN_KEEPALIVE int rimoSoundEnded() {
  return activeWebPlatform() == nullptr || activeWebPlatform()->soundHasEnded() ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE double rimoMsUntilSoundEnds() {
  return activeWebPlatform() == nullptr ? 0 : activeWebPlatform()->msUntilSoundEnds();
}

}  // extern "C"
