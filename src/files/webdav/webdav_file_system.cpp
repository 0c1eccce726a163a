#include "files/webdav/webdav_file_system.h"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "console/temporary_name.h"
#include "files/memory/memory_file_system.h"
#include "files/webdav/confirmed_read.h"

namespace rimo {
namespace {

// The wait for another save's lock starts short and grows to this; each
// pause is drawn from its upper half, so that a waiting player knocks at
// most three times a second and players kept waiting together (a class at
// time up) spread out at once: the lock is then taken soon after each
// release by whoever knocks first, instead of by a crowd every pause.
constexpr int kFirstLockPauseMs = 50;
constexpr int kLongestLockPauseMs = 680;
constexpr int kLockPauseSpreadPercent = 50;
// A transport's timer may end a request this much before ours says.
constexpr std::int64_t kTimerSlackMs = 50;
// A release that the server does not take ends within this; the lock's
// time-out frees it anyway.
constexpr int kUnlockTimeoutMs = 3'000;
// A file read and confirmed this recently is taken as it was, without
// asking again: one showing of the list opens it three times.
constexpr std::int64_t kFreshMs = 2'000;
// A file seen before and missing now is probably being replaced by a server
// whose MOVE deletes the target first: asked again after these pauses.
constexpr std::array<int, 4> kMissingPausesMs = {150, 300, 600, 1'200};
// The end of the file read back after a PUT, to confirm what the server holds.
constexpr std::size_t kReadBackBytes = 256;

// A new file, gathered in memory until the rename sends it.
struct StagedFile {
  std::shared_ptr<MemoryFileSystem::Node> node = std::make_shared<MemoryFileSystem::Node>();
  bool uploaded = false;  // sent under its own name, for a MOVE
};

// A file read whole from the server.
std::unique_ptr<FileHandle> readBytes(std::string bytes, const std::string& name) {
  auto node = std::make_shared<MemoryFileSystem::Node>();
  node->bytes = std::move(bytes);
  return openMemoryFile(std::move(node), name, MemoryAccess::reading);
}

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
      : transport_(transport),
        options_(std::move(options)),
        random_(std::random_device{}()),
        jitter_(options_.jitterSeed) {}

  std::unique_ptr<FileHandle> openForReading(const std::string& name) override {
    const bool locked = tokens_.contains(name);
    const auto known = known_.find(name);
    if (!locked && known != known_.end() &&
        transport_.nowMs() - known->second.confirmedMs < kFreshMs) {
      return readBytes(known->second.body, name);
    }
    std::string body = locked ? readLocked(name) : readConfirmed(name);
    if (!locked) saidOfList_.clear();
    return readBytes(std::move(body), name);
  }

  std::unique_ptr<FileHandle> createNew(const std::string& name) override {
    if (staged_.contains(name)) throw Failure(FailureNumber::fileAlreadyExists, "create " + name);
    auto file = std::make_shared<StagedFile>();
    staged_.emplace(name, file);
    return openMemoryFile(file->node, name, MemoryAccess::staging, kMaxSharedFileBytes);
  }

  void remove(const std::string& name) override {
    const auto staged = staged_.find(name);
    if (staged != staged_.end()) {
      const bool uploaded = staged->second->uploaded;
      staged_.erase(staged);
      if (!uploaded) return;
    }
    // Only ever a cleaning up: the failure that led here is the one told.
    const HttpResponse response = send("DELETE", name, {}, ifHeader(name));
    if (!isSuccess(response)) fail("DELETE", name, response, false);
  }

  void renameOver(const std::string& from, const std::string& to) override {
    const auto staged = staged_.find(from);
    if (staged == staged_.end()) throw Failure(FailureNumber::fileNotFound, "rename " + from);
    const std::shared_ptr<StagedFile> file = staged->second;
    if (putsAtomically_ || moveRefused_) {
      put(to, file->node->bytes);
    } else {
      put(from, file->node->bytes);
      file->uploaded = true;
      if (!moved(from, to)) {
        // SabreDAV refuses a MOVE onto a locked file (412) but takes a PUT
        // carrying the lock's token; from now on the save puts directly.
        moveRefused_ = true;
        put(to, file->node->bytes);
        const HttpResponse removed = send("DELETE", from, {}, {});
        (void)removed;  // a leftover temporary file blocks nothing
      }
    }
    staged_.erase(from);
    confirmStored(to, file->node->bytes);
  }

  // The server keeps its own order: an answered PUT or MOVE is stored.
  void syncDirectory() override {}

  std::unique_ptr<SaveLock> lockForSave(const std::string& scoreFileName, int timeoutMs) override {
    return waitForSaveLock(scoreFileName, timeoutMs, [] { return true; });
  }

  std::unique_ptr<SaveLock> waitForSaveLock(const std::string& scoreFileName, int timeoutMs,
                                            const std::function<bool()>& goOn) override {
    const std::int64_t start = transport_.nowMs();
    int pauseMs = kFirstLockPauseMs;
    bool waiting = false;
    for (;;) {
      // Every try within what is left of the wait; the first one at least
      // gets a request's time.
      const std::int64_t leftMs = timeoutMs - (transport_.nowMs() - start);
      if (waiting && leftMs <= 0) return busy(scoreFileName, timeoutMs);
      HttpRequest request = lockRequest(scoreFileName);
      // Cut to the end of the wait: its time-out is the wait's own.
      const bool cutToWait = leftMs > 0 && leftMs < request.timeoutMs;
      if (cutToWait) request.timeoutMs = static_cast<int>(leftMs);
      // Only a wait may be given up: a first try that is merely slow is not one.
      if (waiting) request.goOn = goOn;
      const std::int64_t sentMs = transport_.nowMs();
      const HttpResponse response = transport_.send(request);
      const bool timedOut = transport_.nowMs() - sentMs >= request.timeoutMs - kTimerSlackMs;
      if (response.abandoned) return givenUp(scoreFileName, response);
      if (response.status == 200 || response.status == 201) return granted(scoreFileName, response);
      if (response.status == 405 || response.status == 501) {
        // A server without locks, as a network disk without its lock
        // service: the save goes on unlocked, and the player is told once.
        if (!unlockedSaid_) notice_ = FileNotice::savesUnlocked;
        unlockedSaid_ = true;
        return std::make_unique<SaveLock>();
      }
      // A try cut off by the end of the wait ends the wait (a transport's
      // timer may end it a few ms before ours).
      if (response.status == 0 && waiting &&
          ((cutToWait && timedOut) || timeoutMs - (transport_.nowMs() - start) <= 0)) {
        return busy(scoreFileName, timeoutMs);
      }
      if (response.status != 423) fail("LOCK", scoreFileName, response);
      // Held by another save.
      waiting = true;
      if (!goOn()) return givenUp(scoreFileName);
      const int pause = std::uniform_int_distribution<int>(
          pauseMs - pauseMs * kLockPauseSpreadPercent / 100, pauseMs)(jitter_);
      if (!pauseAsking(pause, start + timeoutMs, goOn)) return givenUp(scoreFileName);
      pauseMs = std::min(pauseMs * 2, kLongestLockPauseMs);
    }
  }

  std::string temporaryNameBeside(const std::string& fileName) override {
    return temporaryNameWith(fileName, random_());
  }

  // The server's folder has no links of ours.
  std::string saveTargetOf(const std::string& name) override { return name; }
  // One list for every file of the folder.
  std::string listAddress(const std::string& /*scoreFileName*/) override {
    return folderAddress(options_.folderUrl);
  }
  std::optional<FileNotice> takeNotice() override { return std::exchange(notice_, std::nullopt); }
  FileSystem* playersOwnFiles() override { return options_.ownFiles; }
  FileSystem* standInFiles() override { return options_.ownFiles; }

  void unlock(const std::string& name) {
    const auto token = tokens_.find(name);
    if (token == tokens_.end()) return;
    const std::string held = std::move(token->second);
    tokens_.erase(token);
    release(name, held);
  }

 private:
  // A file as last read or written whole, with the tag the server gave it.
  struct Known {
    std::string body;
    std::string tag;
    std::int64_t confirmedMs = 0;
  };

  static bool isSuccess(const HttpResponse& response) {
    return response.status >= 200 && response.status < 300;
  }

  HttpRequest lockRequest(const std::string& name) const {
    HttpRequest request = requestFor("LOCK", name);
    request.headers = {{"Timeout", "Second-" + std::to_string(options_.lockSeconds)},
                       {"Depth", "0"},
                       {"Content-Type", "application/xml; charset=utf-8"}};
    request.body = std::string(lockRequestBody());
    request.maxBodyBytes = kMaxLockAnswerBytes;
    return request;
  }

  // Refused or lost, a lock ends at its time-out all the same.
  void release(const std::string& name, const std::string& token) {
    HttpRequest request = requestFor("UNLOCK", name);
    request.headers.emplace_back("Lock-Token", "<" + token + ">");
    request.timeoutMs = kUnlockTimeoutMs;
    transport_.send(request);
  }

  std::unique_ptr<SaveLock> granted(const std::string& name, const HttpResponse& response) {
    putsAtomically_ = serverPutsAtomically(response);
    const std::optional<std::string> token = lockTokenOf(response);
    if (!token) {
      tell("a save", "LOCK", name,
           "answered " + std::to_string(response.status) + " without a sound lock token");
      throw Failure(FailureNumber::deviceIoError, "LOCK " + name + ": no lock token");
    }
    tokens_[name] = *token;
    auto lock = std::make_unique<WebDavLock>(*this, name);
    // Servers known to keep their locks are spared the question.
    if (!locksChecked_ && !putsAtomically_) checkLocksHold(name, *token);
    return lock;
  }

  // Once a run, of a server not known to keep locks: a second lock on a
  // file we hold must be refused. A server that grants it (everyone the same
  // token, say) keeps no one out, and a save there could lose another's
  // entry while both report success.
  void checkLocksHold(const std::string& name, const std::string& ours) {
    HttpRequest probe = lockRequest(name);
    const HttpResponse second = transport_.send(probe);
    if (second.status != 200 && second.status != 201) {
      locksChecked_ = true;
      return;
    }
    if (const auto other = lockTokenOf(second); other && *other != ours) release(name, *other);
    tell("a save", "LOCK", name,
         "granted a second lock on a file already locked: the server does not keep saves apart, so "
         "results could be lost (check its lock database)");
    throw Failure(FailureNumber::deviceIoError, "LOCK " + name + ": locks not kept");
  }

  std::unique_ptr<SaveLock> busy(const std::string& name, int timeoutMs) {
    // A mere look whether the lock is free says nothing.
    if (timeoutMs <= 0) return nullptr;
    tell("a save", "LOCK", name,
         "answered 423 Locked for " + std::to_string(timeoutMs / 1000) + " s (" +
             std::string(hintOfStatus(423)) + ")");
    return nullptr;
  }

  // A LOCK given up whose grant had already come is released: the server
  // would otherwise keep the file locked to no one until its time-out.
  std::unique_ptr<SaveLock> givenUp(const std::string& name, const HttpResponse& lock = {}) {
    if (lock.status == 200 || lock.status == 201) {
      if (const std::optional<std::string> token = lockTokenOf(lock)) release(name, *token);
    }
    tell("a save", "LOCK", name, "423 Locked: the player stopped waiting");
    return nullptr;
  }

  // Pauses `ms`, at most until `deadlineMs`, asking `goOn` every slice;
  // false when it said no.
  bool pauseAsking(int ms, std::int64_t deadlineMs, const std::function<bool()>& goOn) {
    const std::int64_t endMs = std::min(transport_.nowMs() + ms, deadlineMs);
    for (std::int64_t now = transport_.nowMs(); now < endMs; now = transport_.nowMs()) {
      transport_.pause(static_cast<int>(std::min<std::int64_t>(kLockSliceMs, endMs - now)));
      if (!goOn()) return false;
    }
    return true;
  }

  // Under our own lock no save can change the file: one read is the file.
  std::string readLocked(const std::string& name) {
    const auto known = known_.find(name);
    const std::string tag = known != known_.end() ? known->second.tag : std::string();
    HttpResponse response = get(name, tag);
    if (response.status == 304 && known != known_.end()) return known->second.body;
    if (response.status == 404) {
      forget(name);
      throw Failure(FailureNumber::fileNotFound, "GET " + name + ": 404");
    }
    if (response.status != 200) fail("GET", name, response);
    remember(name, response);
    return std::move(response.body);
  }

  // A server may look up a file's size and open it apart (Apache does), so
  // a save's rename in between gives a part of the new file as the whole.
  // A read counts once the file is seen unchanged since: a 304, or (from a
  // server that ignores If-None-Match) the same tag and the same bytes again.
  std::string readConfirmed(const std::string& name) {
    const auto known = known_.find(name);
    HttpResponse response = getPresent(name, known != known_.end() ? known->second.tag : "");
    if (response.status == 304 && known != known_.end()) {
      known->second.confirmedMs = transport_.nowMs();
      return known->second.body;
    }
    // Not modified since a version we do not hold: no file to show.
    if (response.status == 304) fail("GET", name, response);
    if (known != known_.end() && answersSameFile(response, known->second.tag, known->second.body)) {
      known->second.confirmedMs = transport_.nowMs();
      return known->second.body;
    }
    ConfirmedRead read = confirmUnchanged(
        std::move(response), [&](const std::string& tag) { return getPresent(name, tag); });
    if (read.end == ConfirmedRead::End::changing) {
      tell("the list", "GET", name, "changed under every read");
      throw Failure(FailureNumber::deviceIoError, "GET " + name + ": changing");
    }
    if (read.end == ConfirmedRead::End::failed) fail("GET", name, read.answer);
    remember(name, read.answer);
    return std::move(read.answer.body);
  }

  // A 200 or a 304; a 404 for a file seen before is asked again, since a
  // save may be replacing it, and a file never there is failure 53.
  HttpResponse getPresent(const std::string& name, const std::string& unlessTag) {
    HttpResponse response = get(name, unlessTag);
    const bool seen = known_.contains(name);
    for (std::size_t retry = 0; response.status == 404 && retry < kMissingPausesMs.size();
         ++retry) {
      // Two more looks for a file never seen: a just-started reader may meet
      // the window too, and on a busy server it stays open past one pause.
      if (!seen && retry == 2) break;
      transport_.pause(kMissingPausesMs[retry]);
      response = get(name, unlessTag);
    }
    if (response.status == 404) {
      forget(name);
      if (!seen) throw Failure(FailureNumber::fileNotFound, "GET " + name + ": 404");
      tell("the list", "GET", name,
           "answered 404 Not Found for a file that was there, again and again within 2 s");
      throw Failure(FailureNumber::deviceIoError, "GET " + name + ": gone");
    }
    if (response.status != 200 && response.status != 304) fail("GET", name, response);
    return response;
  }

  void remember(const std::string& name, const HttpResponse& response) {
    const auto tag = headerValue(response.headers, "ETag");
    known_[name] = {response.body, tag ? std::string(*tag) : std::string(),
                    tag ? transport_.nowMs() : std::numeric_limits<std::int64_t>::min() / 2};
  }
  void forget(const std::string& name) { known_.erase(name); }

  // The whole file, or only when it differs from `unlessTag`; a body shorter
  // than its declared length is an answer cut off.
  HttpResponse get(const std::string& name, const std::string& unlessTag) {
    HttpResponse response =
        conditionalGet(transport_, url(name), unlessTag, options_.requestTimeoutMs);
    if (response.cutOff) {
      tell(tokens_.empty() ? "the list" : "a save", "GET", name, "answer cut off before its end");
      throw Failure(FailureNumber::deviceIoError, "GET " + name + ": cut off");
    }
    return response;
  }

  // False for a 412 (a server that will not MOVE onto a locked file).
  bool moved(const std::string& from, const std::string& to) {
    HttpHeaders headers = ifHeader(to, true);
    headers.emplace_back("Destination", url(to));
    headers.emplace_back("Overwrite", "T");
    const HttpResponse response = send("MOVE", from, {}, headers);
    if (response.status == 412 && tokens_.contains(to)) return false;
    if (!isSuccess(response)) fail("MOVE", from, response);
    return true;
  }

  // What the server holds now must be what was sent: its length and its end,
  // by one ranged read. A server that answers 2xx and stores nothing (or
  // something else) is found here, and the save fails with its entry kept.
  void confirmStored(const std::string& name, const std::string& bytes) {
    HttpRequest request = requestFor("GET", name);
    request.maxBodyBytes = kMaxSharedFileBytes;
    const std::size_t tail = std::min(bytes.size(), kReadBackBytes);
    if (tail > 0) request.headers.emplace_back("Range", "bytes=-" + std::to_string(tail));
    HttpResponse response = transport_.send(request);
    std::optional<std::uint64_t> size;
    std::string_view end;
    if (response.status == 206) {
      if (const auto range = headerValue(response.headers, "Content-Range")) {
        size = completeLengthOf(*range);
      }
      end = response.body;
    } else if (response.status == 200 && bodyMatchesLength(response)) {
      size = response.body.size();
      end = std::string_view(response.body)
                .substr(response.body.size() - std::min(response.body.size(), tail));
    } else if (response.status == 404) {
      size = 0;
    } else {
      fail("GET", name, response);
    }
    if (size != bytes.size() || end != std::string_view(bytes).substr(bytes.size() - tail)) {
      forget(name);
      tell("a save", "PUT", name,
           "was answered as stored, but the server then held " +
               (size ? std::to_string(*size) + " bytes" : std::string("something else")) +
               " instead of the " + std::to_string(bytes.size()) +
               " sent: it does not keep what is written",
           "not stored");
      throw Failure(FailureNumber::deviceIoError, "PUT " + name + ": not stored");
    }
    HttpResponse whole{200, response.headers, bytes, {}};
    remember(name, whole);
    saidOfSave_.clear();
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

  // The failure names the request and the file, never the folder's URL,
  // which may hold a login; the administrator is told the URL without it.
  [[noreturn]] void fail(std::string_view method, const std::string& name,
                         const HttpResponse& response, bool told = true) {
    const std::string where = std::string(method) + " " + name + ": ";
    if (told) {
      const bool reading = method == "GET" && !tokens_.contains(name);
      tell(reading ? "the list" : "a save", method, name, whatWasAnswered(response));
    }
    if (response.status == 0) {
      throw Failure(FailureNumber::deviceIoError, where + response.transportError);
    }
    throw Failure(failureOfStatus(response.status), where + std::to_string(response.status));
  }

  static std::string whatWasAnswered(const HttpResponse& response) {
    if (response.status == 0) return "failed: " + response.transportError;
    std::string text = "answered " + std::to_string(response.status);
    if (const std::string_view reason = reasonOfStatus(response.status); !reason.empty()) {
      text += " " + std::string(reason);
    }
    if (const std::string_view hint = hintOfStatus(response.status); !hint.empty()) {
      text += " (" + std::string(hint) + ")";
    }
    return text;
  }

  // Said once: the same reason again, before a read (of the list) or a save
  // (of a save) has worked since, is not repeated.
  void tell(std::string_view what, std::string_view method, const std::string& name,
            const std::string& why, std::string_view sameAs = {}) {
    std::string text =
        what == "the list"
            ? "The class's list could not be read; it shows this machine's own results: "
            : "A save to the class's list failed; the result is kept on this machine "
              "and sent with the next save: ";
    text += std::string(method) + " " + withoutCredentials(url(name)) + " " + why;
    // Told apart by `sameAs` where the words carry figures that change.
    const std::string key =
        sameAs.empty() ? text : std::string(method) + name + std::string(sameAs);
    std::string& said = what == "the list" ? saidOfList_ : saidOfSave_;
    if (key == said) return;
    said = key;
    if (options_.reportFallback) options_.reportFallback(text);
  }

  HttpTransport& transport_;
  WebDavOptions options_;
  std::mt19937_64 random_;
  std::mt19937_64 jitter_;
  std::map<std::string, std::shared_ptr<StagedFile>> staged_;
  std::map<std::string, std::string> tokens_;
  std::map<std::string, Known> known_;
  // What was said last of the list and of a save, until one works again.
  std::string saidOfList_;
  std::string saidOfSave_;
  bool putsAtomically_ = false;
  bool moveRefused_ = false;
  bool locksChecked_ = false;
  bool unlockedSaid_ = false;
  std::optional<FileNotice> notice_;
};

WebDavLock::~WebDavLock() { files_.unlock(name_); }

}  // namespace

std::unique_ptr<FileSystem> makeWebDavFileSystem(HttpTransport& transport, WebDavOptions options) {
  return std::make_unique<WebDavFileSystem>(transport, std::move(options));
}

}  // namespace rimo
