// The WebDAV protocol as the shared score folder speaks it, free of any
// transport: the requests, what is read from the answers (every field of
// which comes from a server we do not trust), and which failure an answer
// stands for. The desktop sends the requests with libcurl, the browser with
// fetch; both through HttpTransport.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/failure.h"

namespace rimo {

// A score file read over the network may be this large and no larger.
inline constexpr std::uint64_t kMaxSharedFileBytes = 256ull * 1024 * 1024;
// The longest lock token, answer header or lock answer we read.
inline constexpr std::size_t kMaxLockTokenBytes = 1024;
inline constexpr std::size_t kMaxLockAnswerBytes = 64 * 1024;

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;
  std::string url;
  HttpHeaders headers;
  std::string body;
  int timeoutMs = 0;               // for the whole exchange
  std::uint64_t maxBodyBytes = 0;  // a longer answer is cut off and fails
  // Asked while the answer is awaited, where the transport can: false
  // abandons the request at once. Empty: the request is always wanted.
  std::function<bool()> goOn = nullptr;
};

struct HttpResponse {
  // 0 when no whole answer came: unreachable, timed out, cut off, too long.
  int status = 0;
  HttpHeaders headers;
  std::string body;
  // Why no answer came, for the failure's place; never holds credentials.
  std::string transportError;
  // No whole answer because the request's goOn said no; `status`, `headers`
  // and `body` keep what had come of it by then, where the transport can
  // tell (a LOCK granted meanwhile is released by its token).
  bool abandoned = false;
  // No whole answer: a 200 whose body stopped short of its declared length
  // (found by conditionalGet, confirmed_read.h).
  bool cutOff = false;
};

// Sends requests and waits; on the web the waits sleep in the page.
class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  virtual HttpResponse send(const HttpRequest& request) = 0;
  // Waits `ms`, letting the rest of the machine run.
  virtual void pause(int ms) = 0;
  // A clock that only goes forward, in milliseconds.
  virtual std::int64_t nowMs() = 0;
};

// Whether two header names (or XML local names) are one: HTTP tells them
// apart without regard to ASCII case, and no other.
bool equalIgnoringAsciiCase(std::string_view a, std::string_view b);

// The first value of a header, its name matched by equalIgnoringAsciiCase.
std::optional<std::string_view> headerValue(const HttpHeaders& headers, std::string_view name);

// The token of a granted lock: the Lock-Token header's, else the one in the
// answer's lockdiscovery. nullopt when neither holds a sound one (printable,
// no angle brackets or spaces, at most kMaxLockTokenBytes).
std::optional<std::string> lockTokenOf(const HttpResponse& response);

// True for a declared length that is a plain decimal number equal to the
// body's, or for no declared length.
bool bodyMatchesLength(const HttpResponse& response);

// Whether the server writes a PUT to a file of its own and renames it into
// place, so that readers see the old file or the new one, never a part:
// Apache's mod_dav_fs, nginx's dav module and lighttpd's mod_webdav do.
bool serverPutsAtomically(const HttpResponse& response);

// What an answer that is not a success stands for, as a file failure.
FailureNumber failureOfStatus(int status);

// The request body of an exclusive write lock.
std::string_view lockRequestBody();

// `folder` with `name` appended, the folder taken to end in a slash. The
// name is one of ours (an edition's file, a temporary file), never the
// server's.
std::string urlInFolder(const std::string& folder, std::string_view name);
// The URL without any user name or password in it, nor its query or
// fragment (which may carry a token), for messages.
std::string withoutCredentials(std::string_view url);
// The standard reason phrase of an HTTP status ("Insufficient Storage"),
// and what an administrator can do about it; empty for one not known.
std::string_view reasonOfStatus(int status);
std::string_view hintOfStatus(int status);
// A declared Content-Length over `maxBytes`: such an answer is refused
// before its body is fetched. False for none or one that is no number.
bool declaredLengthOver(std::string_view contentLength, std::uint64_t maxBytes);
// The whole length in a Content-Range answer ("bytes 10-19/20" gives 20).
std::optional<std::uint64_t> completeLengthOf(std::string_view contentRange);
// The folder's address as a list: its URL ending in a slash, without a
// login, blanks, controls, commas and double quotes written as %XX.
std::string folderAddress(const std::string& folder);

// The setting "shared-scores = URL" of a configuration file's text: lines
// of "key = value", blank lines and lines starting with '#' ignored; the
// last such line counts. nullopt when there is none or its value is empty.
std::optional<std::string> sharedScoresSetting(std::string_view configText);
// The same for any key ("shared-scores-ca" names a CA file).
std::optional<std::string> settingOf(std::string_view configText, std::string_view key);

}  // namespace rimo
