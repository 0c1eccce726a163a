#include "files/webdav/fetch_transport.h"

#include <emscripten.h>

#include <cstdlib>
#include <functional>
#include <optional>

#include "console/file_system.h"

namespace rimo {
namespace {

constexpr int kStillAwaited = -1;
constexpr int kNoSlices = -1;

// clang-format off
EM_ASYNC_JS(int, rimoJsClassFolder, (), {
  const url = await RimoClass.folder();
  if (url === null) return 0;
  const size = lengthBytesUTF8(url) + 1;
  const text = _malloc(size);
  stringToUTF8(url, text, size);
  return text;
});

// A request is begun, then awaited: its status (0: none), or
// kStillAwaited after a slice or a keystroke. The answer's headers, as
// "name: value\n" lines, and body wait in RimoClass.answer until taken below.
EM_JS(void, rimoJsBegin, (const char* method, const char* url, const char* headers,
                          const char* body, int bodySize, int timeoutMs, double maxBytes), {
  RimoClass.begin(UTF8ToString(method), UTF8ToString(url), UTF8ToString(headers),
                  HEAPU8.slice(body, body + bodySize), timeoutMs, maxBytes);
});
EM_ASYNC_JS(int, rimoJsAwaitAnswer, (int sliceMs), {
  return await RimoClass.awaitAnswer(sliceMs);
});
EM_JS(void, rimoJsGiveUp, (), { RimoClass.giveUp(); });
EM_JS(int, rimoJsAnswerHeadersSize, (), { return lengthBytesUTF8(RimoClass.answer.headers); });
EM_JS(void, rimoJsAnswerHeaders, (char* out, int size), {
  stringToUTF8(RimoClass.answer.headers, out, size);
});
EM_JS(int, rimoJsAnswerBodySize, (), { return RimoClass.answer.body.length; });
EM_JS(void, rimoJsAnswerBody, (char* out), {
  HEAPU8.set(RimoClass.answer.body, out);
  RimoClass.answer = null;
});
EM_ASYNC_JS(void, rimoJsPause, (int ms), {
  await new Promise((resolve) => setTimeout(resolve, ms));
});
// clang-format on

HttpHeaders parsedHeaders(const std::string& lines) {
  HttpHeaders headers;
  std::size_t at = 0;
  while (at < lines.size()) {
    const std::size_t end = lines.find('\n', at);
    const std::string line = lines.substr(at, end - at);
    at = end == std::string::npos ? lines.size() : end + 1;
    const std::size_t colon = line.find(": ");
    if (colon != std::string::npos)
      headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
  }
  return headers;
}

// A request that may be given up is awaited in slices, ended early by a
// keystroke: goOn is asked between them, and the page aborts the fetch once
// it says no (nullopt).
std::optional<int> awaitedStatus(const std::function<bool()>& goOn) {
  const int sliceMs = goOn ? kLockSliceMs : kNoSlices;
  int status = 0;
  while ((status = rimoJsAwaitAnswer(sliceMs)) == kStillAwaited) {
    if (!goOn()) {
      rimoJsGiveUp();
      return std::nullopt;
    }
  }
  return status;
}

class FetchTransport final : public HttpTransport {
 public:
  HttpResponse send(const HttpRequest& request) override {
    std::string headers;
    for (const auto& [name, value] : request.headers) headers += name + ": " + value + "\n";
    HttpResponse response;
    rimoJsBegin(request.method.c_str(), request.url.c_str(), headers.c_str(), request.body.data(),
                static_cast<int>(request.body.size()), request.timeoutMs,
                static_cast<double>(request.maxBodyBytes));
    const std::optional<int> status = awaitedStatus(request.goOn);
    if (!status) {
      response.abandoned = true;
      response.transportError = "given up";
      return response;
    }
    response.status = *status;
    if (response.status <= 0) {
      response.status = 0;
      response.transportError = "no answer";
      return response;
    }
    std::string lines(static_cast<std::size_t>(rimoJsAnswerHeadersSize()) + 1, '\0');
    rimoJsAnswerHeaders(lines.data(), static_cast<int>(lines.size()));
    lines.resize(lines.size() - 1);
    response.headers = parsedHeaders(lines);
    response.body.resize(static_cast<std::size_t>(rimoJsAnswerBodySize()));
    rimoJsAnswerBody(response.body.data());
    return response;
  }

  void pause(int ms) override { rimoJsPause(ms); }
  std::int64_t nowMs() override { return static_cast<std::int64_t>(emscripten_get_now()); }
};

}  // namespace

std::unique_ptr<HttpTransport> makeFetchTransport() { return std::make_unique<FetchTransport>(); }

std::optional<std::string> pageSharedScoresUrl() {
  char* url = reinterpret_cast<char*>(rimoJsClassFolder());
  if (url == nullptr) return std::nullopt;
  std::string folder(url);
  std::free(url);
  return folder;
}

}  // namespace rimo
