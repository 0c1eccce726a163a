// What a WebDAV server answers, from a server we do not trust: the lock
// answer (its status, Lock-Token header and XML body) and the file's GET
// answer (status, declared length, ETag, body), through the shared folder's
// file system and the protocol's parsers. A granted lock's token must be a
// sound one, the request that carries it must stay one header line, a read
// must give exactly the body that was answered whole, and every failure
// must be a file failure.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/webdav/webdav_file_system.h"
#include "files/webdav/webdav_protocol.h"
#include "fuzz/fuzz_check.h"

namespace {

using rimo::fuzz::require;

constexpr int kStatuses[] = {0,   200, 201, 204, 207, 304, 400, 401, 403,
                             404, 405, 409, 412, 423, 500, 501, 503, 507};

// Answers from the fuzzer's bytes, one after another; every request it sees
// is kept.
class ScriptedServer final : public rimo::HttpTransport {
 public:
  explicit ScriptedServer(std::vector<rimo::HttpResponse> answers) : answers_(std::move(answers)) {}
  rimo::HttpResponse send(const rimo::HttpRequest& request) override {
    requests.push_back(request);
    if (next_ >= answers_.size()) return {};
    return answers_[next_++];
  }
  void pause(int ms) override { now_ += ms; }
  std::int64_t nowMs() override { return now_; }
  std::vector<rimo::HttpRequest> requests;

 private:
  std::vector<rimo::HttpResponse> answers_;
  std::size_t next_ = 0;
  std::int64_t now_ = 0;
};

// Fields separated by a zero byte.
std::vector<std::string> fields(std::string_view bytes) {
  std::vector<std::string> out;
  while (out.size() < 12) {
    const std::size_t zero = bytes.find('\0');
    out.emplace_back(bytes.substr(0, zero));
    if (zero == std::string_view::npos) break;
    bytes.remove_prefix(zero + 1);
  }
  out.resize(12);
  return out;
}

rimo::HttpResponse answerOf(const std::vector<std::string>& f, std::size_t at) {
  const int status =
      kStatuses[static_cast<unsigned char>(f[at].empty() ? 0 : f[at][0]) % std::size(kStatuses)];
  rimo::HttpResponse response{status, {}, f[at + 3], {}};
  if (!f[at + 1].empty()) response.headers.emplace_back("Lock-Token", f[at + 1]);
  if (!f[at + 2].empty()) response.headers.emplace_back("Content-Length", f[at + 2]);
  if (f[at].size() > 1) response.headers.emplace_back("ETag", f[at].substr(1));
  response.headers.emplace_back("Server", f[at + 2]);
  return response;
}

bool oneHeaderLine(std::string_view value) {
  return value.find_first_of("\r\n") == std::string_view::npos;
}

void checkToken(const rimo::HttpResponse& response) {
  const auto token = rimo::lockTokenOf(response);
  if (!token) return;
  require(!token->empty() && token->size() <= rimo::kMaxLockTokenBytes, [&] { return *token; });
  for (const char c : *token) {
    const auto byte = static_cast<unsigned char>(c);
    require(byte > 32 && byte < 127 && c != '<' && c != '>', [&] { return *token; });
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> f =
      fields(std::string_view(reinterpret_cast<const char*>(data), size));
  const rimo::HttpResponse lockAnswer = answerOf(f, 0);
  const rimo::HttpResponse getAnswer = answerOf(f, 4);
  const rimo::HttpResponse checkAnswer = answerOf(f, 8);
  checkToken(lockAnswer);
  rimo::bodyMatchesLength(getAnswer);
  rimo::serverPutsAtomically(getAnswer);
  rimo::sharedScoresSetting(f[3]);

  ScriptedServer server({lockAnswer, getAnswer, checkAnswer, checkAnswer});
  const auto files = rimo::makeWebDavFileSystem(server, {"http://h/s/", 5, 1'000, nullptr});
  try {
    const auto lock = files->lockForSave("rimo.dat", 0);
    (void)lock;
  } catch (const rimo::Failure&) {
  }
  for (const rimo::HttpRequest& request : server.requests) {
    for (const auto& header : request.headers) {
      require(oneHeaderLine(header.second), [&] { return header.first + ": " + header.second; });
    }
  }
  try {
    const auto file = files->openForReading("other.dat");
    std::string read(getAnswer.body.size() + checkAnswer.body.size() + 1, '\0');
    const std::size_t n = file->read(std::as_writable_bytes(std::span(read)));
    read.resize(n);
    require(read == getAnswer.body || read == checkAnswer.body, [&] { return read; });
    // A cut-off answer is never taken for the file.
    require(read != getAnswer.body || rimo::bodyMatchesLength(getAnswer) ||
                (read == checkAnswer.body && rimo::bodyMatchesLength(checkAnswer)),
            [&] { return std::string("a cut-off answer was read as whole"); });
  } catch (const rimo::Failure&) {
  }
  return 0;
}
