#include "files/webdav/confirmed_read.h"

#include <optional>
#include <utility>

namespace rimo {

bool answersSameFile(const HttpResponse& answer, std::string_view tag, const std::string& body) {
  if (answer.status != 200) return false;
  const std::optional<std::string_view> again = headerValue(answer.headers, "ETag");
  return again && *again == tag && answer.body == body;
}

ConfirmedRead confirmUnchanged(
    HttpResponse read, const std::function<HttpResponse(const std::string& tag)>& readUnlessTag) {
  for (int attempt = 0;; ++attempt) {
    const std::optional<std::string_view> tag = headerValue(read.headers, "ETag");
    if (!tag) break;
    HttpResponse again = readUnlessTag(std::string(*tag));
    if (again.status == 304 || answersSameFile(again, *tag, read.body)) break;
    if (again.status != 200) return {ConfirmedRead::End::failed, std::move(again)};
    if (attempt == kConfirmAttempts) return {ConfirmedRead::End::changing, std::move(again)};
    read = std::move(again);
  }
  return {ConfirmedRead::End::confirmed, std::move(read)};
}

}  // namespace rimo
