#include "files/webdav/confirmed_read.h"

#include <optional>
#include <utility>

namespace rimo {

HttpResponse conditionalGet(HttpTransport& transport, const std::string& url,
                            const std::string& unlessTag, int timeoutMs) {
  HttpRequest request;
  request.method = "GET";
  request.url = url;
  request.timeoutMs = timeoutMs;
  request.maxBodyBytes = kMaxSharedFileBytes;
  if (!unlessTag.empty()) request.headers.emplace_back("If-None-Match", unlessTag);
  HttpResponse response = transport.send(request);
  if (response.status == 200 && !bodyMatchesLength(response)) {
    HttpResponse cutOff;
    cutOff.transportError = "cut off";
    cutOff.cutOff = true;
    return cutOff;
  }
  return response;
}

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
