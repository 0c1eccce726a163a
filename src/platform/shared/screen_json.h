// The screen's description as the page reads it: one JSON object, texts in
// UTF-8, each offered key as [character, scan code] under its part's name.
#pragma once

#include <string>

#include "console/screen_description.h"

namespace rimo {

std::string screenDescriptionJson(const ScreenDescription& description);

}  // namespace rimo
