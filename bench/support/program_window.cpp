#include "support/program_window.h"

#include <X11/extensions/Xdamage.h>

#include <memory>
#include <optional>
#include <stdexcept>

#include "console/console.h"
#include "files/posix/posix_file_system.h"
#include "platform/headless/headless_platform.h"
#include "support/figures.h"

namespace rimo::bench {

namespace {
constexpr std::uint64_t kMsNs = 1'000'000;
constexpr std::uint64_t kStartTimeoutNs = 10'000 * kMsNs;
}  // namespace

Frame introFrame(const EditionSettings& settings) {
  HeadlessPlatform platform;
  const std::unique_ptr<FileSystem> files = makeCurrentDirectoryFileSystem();
  Console console(platform, *files);
  Frame intro{};
  platform.at(kMsNs, [&] { intro = console.screen.frame(); });
  platform.closeWindowAt(2 * kMsNs);
  CarriedState state;
  runFlow(settings, state, console);
  return intro;
}

ShownWindow awaitWindow(XSession& x, const ProgramRun& run,
                        const std::function<bool(const std::vector<std::uint8_t>&)>& ready) {
  ShownWindow shown;
  const std::uint64_t deadline = run.startedNs() + kStartTimeoutNs;
  for (std::uint64_t now = steadyNowNs(); now < deadline; now = steadyNowNs()) {
    XEvent event;
    if (!x.nextEvent(event, deadline - now)) continue;
    if (event.type == CreateNotify) x.watchDamage(event.xcreatewindow.window);
    if (!x.isDamage(event)) continue;
    const std::uint64_t damagedNs = steadyNowNs();
    if (shown.firstDamageNs == 0) shown.firstDamageNs = damagedNs;
    x.repairDamage(event);
    const Window window = reinterpret_cast<const XDamageNotifyEvent&>(event).drawable;
    if (const std::optional<std::vector<std::uint8_t>> picture = x.read(window);
        picture && ready(*picture)) {
      shown.window = window;
      shown.shownNs = damagedNs;
      return shown;
    }
  }
  throw std::runtime_error("the program showed no picture within 10 s");
}

}  // namespace rimo::bench
