// A file read over WebDAV counts only once the server says it has not
// changed since: a save's rename met halfway gives part of the new file
// under the old one's tag. The list's reads and the board's folder watch
// confirm their reads this one way.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "files/webdav/webdav_protocol.h"

namespace rimo {

// Reads of a file that changes under each of them before a reader gives up.
inline constexpr int kConfirmAttempts = 8;

struct ConfirmedRead {
  enum class End {
    confirmed,  // `answer` is the 200 that counts
    changing,   // the file changed under every read; `answer` is the last
    failed,     // `answer` is a read again that was neither 200 nor 304
  };
  End end = End::confirmed;
  HttpResponse answer;
};

// A GET of the file at `url`, ending within `timeoutMs`: the whole file, or
// only when its ETag is no longer `unlessTag` (If-None-Match; a 304 else).
// A 200 shorter than its declared length comes back as no answer (status
// 0, `cutOff`).
HttpResponse conditionalGet(HttpTransport& transport, const std::string& url,
                            const std::string& unlessTag, int timeoutMs);

// Whether `answer` is a 200 with that ETag and those bytes.
bool answersSameFile(const HttpResponse& answer, std::string_view tag, const std::string& body);

// Reads again with the ETag of `read` (a 200) through `readUnlessTag` (a GET
// with If-None-Match) until the server answers 304 or the same tag and
// bytes. A read without an ETag counts as it is: nothing can confirm it.
ConfirmedRead confirmUnchanged(
    HttpResponse read, const std::function<HttpResponse(const std::string& tag)>& readUnlessTag);

}  // namespace rimo
