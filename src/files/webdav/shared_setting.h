// Where the desktop finds the shared score folder's URL: the environment's
// RIMO_SHARED_SCORES, else "shared-scores = URL" in
// $XDG_CONFIG_HOME/rimo/rimo.conf (~/.config when unset), else in
// /etc/rimo/rimo.conf, so that a lab's administrator sets it once. The
// school's own certificate authority likewise: CURL_CA_BUNDLE or
// SSL_CERT_FILE (and SSL_CERT_DIR), else "shared-scores-ca = FILE" there.
#pragma once

#include <optional>
#include <string>

#include "files/webdav/curl_transport.h"

namespace rimo {

// nullopt when no setting names a folder: the scores stay local.
std::optional<std::string> sharedScoresUrl();
// The certificates to trust for the folder; empty fields: the system's.
CurlSettings sharedScoresTls();

}  // namespace rimo
