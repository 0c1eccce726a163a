// What the window probes share about a real program's window: the intro it
// must show first, and the wait for its window to show a picture.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "console/frame.h"
#include "game/flow.h"
#include "support/program_run.h"
#include "support/x_session.h"

namespace rimo::bench {

// The intro as the headless machine draws it for that edition.
Frame introFrame(const EditionSettings& settings);

struct ShownWindow {
  Window window = 0;
  std::uint64_t firstDamageNs = 0;  // the first picture in any new window
  std::uint64_t shownNs = 0;        // the damage event after which `ready` held
};

// Follows the program's new windows until one shows a picture that `ready`
// accepts (read whole, as palette indices); throws after 10 s.
ShownWindow awaitWindow(XSession& x, const ProgramRun& run,
                        const std::function<bool(const std::vector<std::uint8_t>&)>& ready);

}  // namespace rimo::bench
