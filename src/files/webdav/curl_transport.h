// The desktop's way to the shared folder: libcurl, one connection kept for
// every request of a save. Logins come from ~/.netrc (or the URL); TLS is
// verified against the system's certificates; only http and https are
// spoken and redirects are not followed.
#pragma once

#include <memory>

#include "files/webdav/webdav_protocol.h"

namespace rimo {

std::unique_ptr<HttpTransport> makeCurlTransport();

}  // namespace rimo
