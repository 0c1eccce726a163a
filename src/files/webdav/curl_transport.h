// The desktop's way to the shared folder: libcurl, one connection kept for
// every request of a save. Logins come from ~/.netrc (or the URL), Basic or
// Digest as the server asks; TLS is verified against the system's
// certificates or a CA the school names; only http and https are spoken and
// redirects are not followed.
#pragma once

#include <memory>
#include <string>

#include "files/webdav/webdav_protocol.h"

namespace rimo {

struct CurlSettings {
  // Certificates of the authorities a server's certificate may come from:
  // a file of them, a directory of them (c_rehash'd); empty: the system's.
  std::string caFile;
  std::string caDirectory;
};

std::unique_ptr<HttpTransport> makeCurlTransport(CurlSettings settings = {});

}  // namespace rimo
