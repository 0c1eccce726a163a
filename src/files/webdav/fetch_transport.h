// The browser's way to the shared folder: the page's fetch, its waits
// sleeping in the page's event loop as the game's other waits do. Logins
// are the browser's own (HTTP authentication or the site's session); the
// page asks only its own origin unless the server allows another by CORS.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "files/webdav/webdav_protocol.h"

namespace rimo {

std::unique_ptr<HttpTransport> makeFetchTransport();

// The folder named by the page's config.json ("sharedScores"), resolved
// against the page; nullopt without one. Sleeps until it is known.
std::optional<std::string> pageSharedScoresUrl();

}  // namespace rimo
