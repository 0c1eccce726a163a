#include "files/webdav/webdav_file_system.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <utility>
#include <vector>

namespace rimo {
namespace {

// The wait for another save's lock starts short and grows to this.
constexpr int kFirstLockPauseMs = 20;
constexpr int kLongestLockPauseMs = 400;
// A release that the server does not take ends within this; the lock's
// time-out frees it anyway.
constexpr int kUnlockTimeoutMs = 3'000;
constexpr std::string_view kTempMark = ".save-";
// Reads of a file that changes under each of them, before the list gives up.
constexpr int kReadAttempts = 8;
constexpr std::string_view kTempEnd = ".tmp";

// A file read whole from the server.
class ReadBytes final : public FileHandle {
 public:
  ReadBytes(std::string bytes, std::string name)
      : bytes_(std::move(bytes)), name_(std::move(name)) {}

  std::size_t read(std::span<std::byte> out) override {
    const std::size_t n = readAt(position_, out);
    position_ += n;
    return n;
  }
  std::size_t readAt(std::uint64_t offset, std::span<std::byte> out) override {
    requireOpen("read");
    if (offset >= bytes_.size()) return 0;
    const std::size_t n = std::min<std::uint64_t>(out.size(), bytes_.size() - offset);
    std::memcpy(out.data(), bytes_.data() + offset, n);
    return n;
  }
  void write(std::span<const std::byte>) override {
    throw Failure(FailureNumber::badFileNameOrNumber, "write " + name_);
  }
  void sync() override { requireOpen("sync"); }
  void close() override {
    requireOpen("close");
    open_ = false;
  }

 private:
  void requireOpen(const char* operation) const {
    if (!open_)
      throw Failure(FailureNumber::badFileNameOrNumber, std::string(operation) + " " + name_);
  }

  std::string bytes_;
  std::string name_;
  std::uint64_t position_ = 0;
  bool open_ = true;
};

// A new file, gathered in memory until the rename sends it.
struct StagedFile {
  std::string bytes;
  bool uploaded = false;  // sent under its own name, for a MOVE
};

class StagedWrite final : public FileHandle {
 public:
  StagedWrite(std::shared_ptr<StagedFile> file, std::string name)
      : file_(std::move(file)), name_(std::move(name)) {}

  std::size_t read(std::span<std::byte>) override { return refuse("read"); }
  std::size_t readAt(std::uint64_t, std::span<std::byte>) override { return refuse("read"); }
  void write(std::span<const std::byte> bytes) override {
    requireOpen("write");
    if (file_->bytes.size() + bytes.size() > kMaxSharedFileBytes) {
      throw Failure(FailureNumber::diskFull, "write " + name_);
    }
    file_->bytes.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  void sync() override { requireOpen("sync"); }
  void close() override {
    requireOpen("close");
    open_ = false;
  }

 private:
  [[noreturn]] std::size_t refuse(const char* operation) const {
    throw Failure(FailureNumber::badFileNameOrNumber, std::string(operation) + " " + name_);
  }
  void requireOpen(const char* operation) const {
    if (!open_) refuse(operation);
  }

  std::shared_ptr<StagedFile> file_;
  std::string name_;
  bool open_ = true;
};

class WebDavFileSystem;

class WebDavLock final : public SaveLock {
 public:
  WebDavLock(WebDavFileSystem& files, std::string name) : files_(files), name_(std::move(name)) {}
  ~WebDavLock() override;
  WebDavLock(const WebDavLock&) = delete;
  WebDavLock& operator=(const WebDavLock&) = delete;

 private:
  WebDavFileSystem& files_;
  std::string name_;
};

class WebDavFileSystem final : public FileSystem {
 public:
  WebDavFileSystem(HttpTransport& transport, WebDavOptions options)
      : transport_(transport), options_(std::move(options)), random_(std::random_device{}()) {}

  std::unique_ptr<FileHandle> openForReading(const std::string& name) override {
    HttpResponse response = get(name, {});
    if (response.status != 200) fail("GET", name, response);
    // A server may look up a file's size and open it apart (Apache does),
    // so a save's rename in between gives a part of the new file as the
    // whole. Unless our own lock keeps savers out, the read counts once the
    // file is seen unchanged since.
    if (!tokens_.contains(name)) {
      for (int attempt = 0;; ++attempt) {
        const auto tag = headerValue(response.headers, "ETag");
        if (!tag) break;
        HttpResponse again = get(name, std::string(*tag));
        if (again.status == 304) break;
        if (again.status != 200) fail("GET", name, again);
        if (attempt == kReadAttempts) {
          throw Failure(FailureNumber::deviceIoError, "GET " + name + ": changing");
        }
        response = std::move(again);
      }
    }
    return std::make_unique<ReadBytes>(std::move(response.body), name);
  }

  std::unique_ptr<FileHandle> createNew(const std::string& name) override {
    if (staged_.contains(name)) throw Failure(FailureNumber::fileAlreadyExists, "create " + name);
    auto file = std::make_shared<StagedFile>();
    staged_.emplace(name, file);
    return std::make_unique<StagedWrite>(std::move(file), name);
  }

  void remove(const std::string& name) override {
    const auto staged = staged_.find(name);
    if (staged != staged_.end()) {
      const bool uploaded = staged->second->uploaded;
      staged_.erase(staged);
      if (!uploaded) return;
    }
    const HttpResponse response = send("DELETE", name, {}, ifHeader(name));
    if (!isSuccess(response)) fail("DELETE", name, response);
  }

  void renameOver(const std::string& from, const std::string& to) override {
    const auto staged = staged_.find(from);
    if (staged == staged_.end()) throw Failure(FailureNumber::fileNotFound, "rename " + from);
    const std::shared_ptr<StagedFile> file = staged->second;
    if (putsAtomically_) {
      put(to, file->bytes);
      staged_.erase(from);
      return;
    }
    put(from, file->bytes);
    file->uploaded = true;
    HttpHeaders headers = ifHeader(to, true);
    headers.emplace_back("Destination", url(to));
    headers.emplace_back("Overwrite", "T");
    const HttpResponse response = send("MOVE", from, {}, headers);
    if (!isSuccess(response)) fail("MOVE", from, response);
    staged_.erase(from);
  }

  // The server keeps its own order: an answered PUT or MOVE is stored.
  void syncDirectory() override {}

  std::unique_ptr<SaveLock> lockForSave(const std::string& scoreFileName, int timeoutMs) override {
    const std::int64_t start = transport_.nowMs();
    int pauseMs = kFirstLockPauseMs;
    for (;;) {
      HttpHeaders headers = {{"Timeout", "Second-" + std::to_string(options_.lockSeconds)},
                             {"Depth", "0"},
                             {"Content-Type", "application/xml; charset=utf-8"}};
      HttpRequest request = requestFor("LOCK", scoreFileName);
      request.headers = std::move(headers);
      request.body = std::string(lockRequestBody());
      request.maxBodyBytes = kMaxLockAnswerBytes;
      const HttpResponse response = transport_.send(request);
      putsAtomically_ = serverPutsAtomically(response);
      if (response.status == 200 || response.status == 201) {
        const std::optional<std::string> token = lockTokenOf(response);
        if (!token) {
          throw Failure(FailureNumber::deviceIoError, "LOCK " + scoreFileName + ": no lock token");
        }
        tokens_[scoreFileName] = *token;
        return std::make_unique<WebDavLock>(*this, scoreFileName);
      }
      if (response.status == 405 || response.status == 501) {
        // A server without locks, as a network disk without its lock
        // service: the save goes on unlocked, and the player is told once.
        if (!unlockedSaid_) notice_ = FileNotice::savesUnlocked;
        unlockedSaid_ = true;
        return std::make_unique<SaveLock>();
      }
      if (response.status != 423) fail("LOCK", scoreFileName, response);
      // Held by another save all this wait.
      const std::int64_t leftMs = timeoutMs - (transport_.nowMs() - start);
      if (leftMs <= 0) return nullptr;
      // Apart from each other, so that savers released together do not
      // all knock again at the same moment.
      const int pause = std::uniform_int_distribution<int>(pauseMs / 2, pauseMs)(random_);
      transport_.pause(static_cast<int>(std::min<std::int64_t>(pause, leftMs)));
      pauseMs = std::min(pauseMs * 2, kLongestLockPauseMs);
    }
  }

  std::string temporaryNameBeside(const std::string& fileName) override {
    std::string name = fileName + std::string(kTempMark);
    for (int i = 0; i < 16; ++i) name += "0123456789abcdef"[random_() & 15U];
    return name + std::string(kTempEnd);
  }

  // The server's folder has no links of ours.
  std::string saveTargetOf(const std::string& name) override { return name; }
  std::optional<FileNotice> takeNotice() override { return std::exchange(notice_, std::nullopt); }
  FileSystem* playersOwnFiles() override { return options_.ownFiles; }
  FileSystem* standInFiles() override { return options_.ownFiles; }

  void unlock(const std::string& name) {
    const auto token = tokens_.find(name);
    if (token == tokens_.end()) return;
    HttpRequest request = requestFor("UNLOCK", name);
    request.headers.emplace_back("Lock-Token", "<" + token->second + ">");
    request.timeoutMs = kUnlockTimeoutMs;
    tokens_.erase(token);
    // Refused or lost, the lock ends at its time-out all the same.
    transport_.send(request);
  }

 private:
  static bool isSuccess(const HttpResponse& response) {
    return response.status >= 200 && response.status < 300;
  }

  // The whole file, or only when it differs from `unlessTag`; a body shorter
  // than its declared length is an answer cut off.
  HttpResponse get(const std::string& name, const std::string& unlessTag) {
    HttpRequest request = requestFor("GET", name);
    request.maxBodyBytes = kMaxSharedFileBytes;
    if (!unlessTag.empty()) request.headers.emplace_back("If-None-Match", unlessTag);
    HttpResponse response = transport_.send(request);
    if (response.status == 200 && !bodyMatchesLength(response)) {
      throw Failure(FailureNumber::deviceIoError, "GET " + name + ": cut off");
    }
    return response;
  }

  std::string url(const std::string& name) const { return urlInFolder(options_.folderUrl, name); }

  HttpRequest requestFor(std::string method, const std::string& name) const {
    HttpRequest request;
    request.method = std::move(method);
    request.url = url(name);
    request.timeoutMs = options_.requestTimeoutMs;
    request.maxBodyBytes = kMaxLockAnswerBytes;
    return request;
  }

  HttpResponse send(std::string method, const std::string& name, std::string body,
                    HttpHeaders headers) {
    HttpRequest request = requestFor(std::move(method), name);
    request.body = std::move(body);
    request.headers = std::move(headers);
    return transport_.send(request);
  }

  // The lock we hold on `name`, for a request that changes it; tagged with
  // its URL when the request names another resource (a MOVE's source).
  HttpHeaders ifHeader(const std::string& name, bool tagged = false) const {
    const auto token = tokens_.find(name);
    if (token == tokens_.end()) return {};
    const std::string list = "(<" + token->second + ">)";
    return {{"If", tagged ? "<" + url(name) + "> " + list : list}};
  }

  void put(const std::string& name, const std::string& bytes) {
    HttpHeaders headers = ifHeader(name);
    headers.emplace_back("Content-Type", "application/octet-stream");
    const HttpResponse response = send("PUT", name, bytes, std::move(headers));
    if (!isSuccess(response)) fail("PUT", name, response);
  }

  // Names the request and the file, never the folder's URL, which may hold
  // a login.
  [[noreturn]] static void fail(std::string_view method, const std::string& name,
                                const HttpResponse& response) {
    std::string where = std::string(method) + " " + name + ": ";
    if (response.status == 0) {
      throw Failure(FailureNumber::deviceIoError, where + response.transportError);
    }
    throw Failure(failureOfStatus(response.status), where + std::to_string(response.status));
  }

  HttpTransport& transport_;
  WebDavOptions options_;
  std::mt19937 random_;
  std::map<std::string, std::shared_ptr<StagedFile>> staged_;
  std::map<std::string, std::string> tokens_;
  bool putsAtomically_ = false;
  bool unlockedSaid_ = false;
  std::optional<FileNotice> notice_;
};

WebDavLock::~WebDavLock() { files_.unlock(name_); }

}  // namespace

std::unique_ptr<FileSystem> makeWebDavFileSystem(HttpTransport& transport, WebDavOptions options) {
  return std::make_unique<WebDavFileSystem>(transport, std::move(options));
}

}  // namespace rimo
