#include "files/webdav/curl_transport.h"

#include <curl/curl.h>
#include <sys/socket.h>

#include <array>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace rimo {
namespace {

// The answer's headers together may be this long.
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
constexpr long kConnectTimeoutMs = 5'000;
// How often a request asks whether it is still wanted.
constexpr int kGoOnSliceMs = 50;

struct Exchange {
  HttpResponse response;
  std::uint64_t maxBodyBytes = 0;
  std::size_t headerBytes = 0;
  bool tooLong = false;
  const std::function<bool()>* goOn = nullptr;
};

// Every connection is closed with a reset: the kernel then drops what it
// has not yet delivered. Closed gently, a request given up on a cut link
// stays in the kernel and reaches the server once the link returns, which
// then grants a LOCK to a program that has gone: the file stays locked to
// no one until the lock's time-out, and every other save keeps its result.
int closeWithReset(void*, curl_socket_t socket, curlsocktype) {
  const linger reset{1, 0};
  ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  return CURL_SOCKOPT_OK;
}

// Asked between the exchange's slices: only there, never inside libcurl's
// progress call, so that what has come is taken before a request ends.
bool stillWanted(const Exchange& exchange) {
  return exchange.goOn == nullptr || !*exchange.goOn || (*exchange.goOn)();
}

std::size_t takeBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  if (exchange.response.body.size() + n > exchange.maxBodyBytes) {
    exchange.tooLong = true;
    return 0;  // ends the transfer
  }
  exchange.response.body.append(data, n);
  return n;
}

std::size_t takeHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  exchange.headerBytes += n;
  if (exchange.headerBytes > kMaxHeaderBytes) {
    exchange.tooLong = true;
    return 0;
  }
  std::string_view line(data, n);
  // A new status line (after a 100 Continue or an authentication round)
  // starts the headers again.
  if (line.starts_with("HTTP/")) {
    exchange.response.headers.clear();
    return n;
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) {
    value.remove_suffix(1);
  }
  const std::string_view name = line.substr(0, colon);
  // Refused by its declared length, before any of the body is fetched.
  if (equalIgnoringAsciiCase(name, "Content-Length") &&
      declaredLengthOver(value, exchange.maxBodyBytes)) {
    exchange.tooLong = true;
    return 0;
  }
  exchange.response.headers.emplace_back(name, value);
  return n;
}

void initialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// curl's error text names a host or a certificate; a login given in the URL
// is taken out all the same.
std::string withoutLogin(std::string text, const std::string& url) {
  const std::string clean = withoutCredentials(url);
  const std::size_t scheme = url.find("://");
  const std::size_t at = url.find('@');
  if (scheme == std::string::npos || at == std::string::npos || clean.size() == url.size()) {
    return text;
  }
  const std::string login = url.substr(scheme + 3, at - scheme - 3);
  for (std::size_t found = text.find(login); !login.empty() && found != std::string::npos;
       found = text.find(login)) {
    text.replace(found, login.size(), "...");
  }
  return text;
}

class CurlTransport final : public HttpTransport {
 public:
  explicit CurlTransport(CurlSettings settings) : settings_(std::move(settings)) {
    initialiseCurlOnce();
    curl_ = curl_easy_init();
    multi_ = curl_multi_init();
  }
  ~CurlTransport() override {
    if (multi_ != nullptr) curl_multi_cleanup(multi_);
    if (curl_ != nullptr) curl_easy_cleanup(curl_);
  }
  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;

  HttpResponse send(const HttpRequest& request) override {
    Exchange exchange;
    exchange.maxBodyBytes = request.maxBodyBytes;
    exchange.goOn = &request.goOn;
    if (curl_ == nullptr || multi_ == nullptr) {
      exchange.response.transportError = "libcurl did not start";
      return exchange.response;
    }
    // Keeps the connection, forgets the last request's options.
    curl_easy_reset(curl_);
    curl_slist* headers = headerList(request);
    setOptions(request, headers, exchange);
    std::array<char, CURL_ERROR_SIZE> detail{};
    curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, detail.data());
    const CURLcode code = perform(exchange);
    curl_slist_free_all(headers);
    curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, nullptr);
    long status = 0;
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
    if (code != CURLE_OK) {
      // Given up: what had come of the answer stays.
      exchange.response.status = exchange.response.abandoned ? static_cast<int>(status) : 0;
      if (!exchange.response.abandoned) {
        exchange.response.headers.clear();
        exchange.response.body.clear();
      }
      // The detail names the cause ("SSL certificate problem: unable to get
      // local issuer certificate"), the code's text only its kind.
      std::string error = detail[0] != '\0' ? std::string(detail.data()) : curl_easy_strerror(code);
      while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
      if (exchange.tooLong)
        error = "answer longer than " + std::to_string(request.maxBodyBytes) + " bytes";
      if (exchange.response.abandoned) error = "given up";
      exchange.response.transportError = withoutLogin(error, request.url);
      return exchange.response;
    }
    exchange.response.status = static_cast<int>(status);
    return exchange.response;
  }

  void pause(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

  std::int64_t nowMs() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

 private:
  // The exchange, waiting on its socket in short slices so that a request
  // given up (goOn) ends at once.
  CURLcode perform(Exchange& exchange) {
    if (curl_multi_add_handle(multi_, curl_) != CURLM_OK) return CURLE_FAILED_INIT;
    CURLcode result = CURLE_OK;
    for (int running = 1; running > 0;) {
      if (curl_multi_perform(multi_, &running) != CURLM_OK) {
        result = CURLE_FAILED_INIT;
        break;
      }
      if (running == 0) break;
      if (!stillWanted(exchange)) {
        // What has come already is taken first: a LOCK's grant on its way
        // carries the token that releases it.
        curl_multi_perform(multi_, &running);
        exchange.response.abandoned = true;
        result = CURLE_ABORTED_BY_CALLBACK;
        break;
      }
      curl_multi_poll(multi_, nullptr, 0, kGoOnSliceMs, nullptr);
    }
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
      if (message->msg == CURLMSG_DONE && result == CURLE_OK) result = message->data.result;
    }
    curl_multi_remove_handle(multi_, curl_);
    return result;
  }

  static curl_slist* headerList(const HttpRequest& request) {
    curl_slist* list = nullptr;
    for (const auto& [name, value] : request.headers) {
      std::string line = name;
      line += ": ";
      line += value;
      list = curl_slist_append(list, line.c_str());
    }
    // No wait for a "100 Continue" before a large PUT.
    list = curl_slist_append(list, "Expect:");
    return list;
  }

  void setOptions(const HttpRequest& request, curl_slist* headers, Exchange& exchange) {
    curl_easy_setopt(curl_, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_SOCKOPTFUNCTION, closeWithReset);
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeoutMs));
    curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(curl_, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_OPTIONAL));
    // Basic or Digest, whichever the server asks for; never sent before it asks.
    curl_easy_setopt(curl_, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
    curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings_.caFile.empty())
      curl_easy_setopt(curl_, CURLOPT_CAINFO, settings_.caFile.c_str());
    if (!settings_.caDirectory.empty()) {
      curl_easy_setopt(curl_, CURLOPT_CAPATH, settings_.caDirectory.c_str());
    }
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, takeBody);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, takeHeader);
    curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &exchange);
    if (request.method == "GET") {
      curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
      curl_easy_setopt(curl_, CURLOPT_NOBODY, 1L);
    } else {
      curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, request.method.c_str());
      if (request.body.empty() && request.method != "PUT") return;
      curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body.size()));
      curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, request.body.data());
    }
  }

  CurlSettings settings_;
  CURL* curl_ = nullptr;
  // Holds the connection from one request to the next.
  CURLM* multi_ = nullptr;
};

}  // namespace

std::unique_ptr<HttpTransport> makeCurlTransport(CurlSettings settings) {
  return std::make_unique<CurlTransport>(std::move(settings));
}

}  // namespace rimo
