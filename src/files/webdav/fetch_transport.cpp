#include "files/webdav/fetch_transport.h"

#include <emscripten.h>

#include <cstdlib>

namespace rimo {
namespace {

// clang-format off
EM_ASYNC_JS(int, rimoJsClassFolder, (), {
  const url = await RimoClass.folder();
  if (url === null) return 0;
  const size = lengthBytesUTF8(url) + 1;
  const text = _malloc(size);
  stringToUTF8(url, text, size);
  return text;
});

// The answer's status (0: none), headers as "name: value\n" lines and body
// wait in RimoClass.answer until taken below.
EM_ASYNC_JS(int, rimoJsFetch, (const char* method, const char* url, const char* headers,
                               const char* body, int bodySize, int timeoutMs, double maxBytes), {
  return await RimoClass.send(UTF8ToString(method), UTF8ToString(url), UTF8ToString(headers),
                              HEAPU8.slice(body, body + bodySize), timeoutMs, maxBytes);
});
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

class FetchTransport final : public HttpTransport {
 public:
  HttpResponse send(const HttpRequest& request) override {
    std::string headers;
    for (const auto& [name, value] : request.headers) headers += name + ": " + value + "\n";
    HttpResponse response;
    response.status = rimoJsFetch(request.method.c_str(), request.url.c_str(), headers.c_str(),
                                  request.body.data(), static_cast<int>(request.body.size()),
                                  request.timeoutMs, static_cast<double>(request.maxBodyBytes));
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
