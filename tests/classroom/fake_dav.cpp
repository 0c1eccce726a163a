#include "classroom/fake_dav.h"

#include <algorithm>
#include <functional>

namespace rimo::test {
namespace {

HttpResponse status(int code) {
  HttpResponse response;
  response.status = code;
  return response;
}

}  // namespace

void FakeDav::pause(int ms) {
  if (platform_ == nullptr) {
    nowMs_ += ms;
    return;
  }
  platform_->sleepUntil(platform_->nowNs() + static_cast<std::uint64_t>(ms) * 1'000'000);
}

std::int64_t FakeDav::nowMs() {
  if (platform_ == nullptr) return nowMs_;
  return nowMs_ + static_cast<std::int64_t>(platform_->nowNs() / 1'000'000);
}

bool FakeDav::takeAnswerTime(const HttpRequest& request, HttpResponse& response) {
  // In steps, as a transport asks whether to go on while it waits.
  constexpr int kStepMs = 50;
  for (int waited = 0; waited < answerMs;) {
    if (waited >= request.timeoutMs) {
      response = {
          0, {}, {}, "Operation timed out after " + std::to_string(waited) + " milliseconds"};
      return false;
    }
    const int step = std::min({kStepMs, answerMs - waited, request.timeoutMs - waited});
    pause(step);
    waited += step;
    if (request.goOn && !request.goOn()) {
      response = {0, {}, {}, "given up", true};
      return false;
    }
  }
  return true;
}

int FakeDav::count(const std::string& request) const {
  return static_cast<int>(std::count(log.begin(), log.end(), request));
}

void FakeDav::lockByOther(const std::string& name, int seconds) {
  locks_[name] = {"opaquelocktoken:other", nowMs_ + seconds * 1000LL};
}

std::optional<std::string> FakeDav::nameOf(const std::string& url) const {
  if (!url.starts_with(folder_)) return std::nullopt;
  return url.substr(folder_.size());
}

// True when `name` is locked and the request does not carry its token.
bool FakeDav::lockedAgainst(const std::string& name, const HttpRequest& request, bool tagged) {
  const auto lock = locks_.find(name);
  if (lock == locks_.end()) return false;
  if (lock->second.untilMs <= nowMs_) {
    locks_.erase(lock);
    return false;
  }
  const auto header = headerValue(request.headers, "If");
  if (!header) return true;
  const std::string list = "(<" + lock->second.token + ">)";
  const std::string expected = tagged ? "<" + folder_ + name + "> " + list : list;
  return *header != expected;
}

HttpResponse FakeDav::send(const HttpRequest& request) {
  const std::optional<std::string> name = nameOf(request.url);
  log.push_back(request.method + " " + name.value_or(request.url));
  logMs.push_back(nowMs());
  HttpResponse response;
  if (!takeAnswerTime(request, response)) return response;
  const auto fault = faults.find(request.method);
  if (fault != faults.end() && fault->second.times > 0) {
    --fault->second.times;
    if (fault->second.cutOff) {
      response = answer(request, name.value_or(""));
      response.headers.emplace_back("Content-Length", std::to_string(response.body.size() + 10));
    } else {
      response = status(fault->second.status);
      if (response.status == 0) response.transportError = "Timeout was reached";
    }
  } else if (!name) {
    response = status(404);
  } else {
    response = answer(request, *name);
  }
  if (response.status != 0) response.headers.emplace_back("Server", server);
  // Refused by its declared length, as the transports do.
  if (response.body.size() > request.maxBodyBytes) return {0, {}, {}, "answer too long"};
  return response;
}

HttpResponse FakeDav::answer(const HttpRequest& request, const std::string& name) {
  const std::string& method = request.method;
  if (method == "LOCK") return lock(request, name);
  if (method == "UNLOCK") {
    const auto lock = locks_.find(name);
    const auto token = headerValue(request.headers, "Lock-Token");
    if (lock == locks_.end() || !token || *token != "<" + lock->second.token + ">")
      return status(400);
    locks_.erase(lock);
    return status(204);
  }
  if (method == "GET" || method == "HEAD") {
    const auto file = files.find(name);
    if (getsInMoveWindow > 0 && method == "GET") {
      --getsInMoveWindow;
      return status(404);
    }
    if (file == files.end()) return status(404);
    const std::string tag = "\"" + std::to_string(std::hash<std::string>{}(file->second)) + "\"";
    if (const auto unless = headerValue(request.headers, "If-None-Match");
        unless && *unless == tag && !ignoresIfNoneMatch) {
      return status(304);
    }
    HttpResponse response = status(200);
    response.headers.emplace_back("ETag", tag);
    if (method == "GET") response.body = file->second;
    return ranged(request, std::move(response));
  }
  if (method == "PUT") {
    if (lockedAgainst(name, request, false)) return status(423);
    const bool created = !files.contains(name);
    if (!storesNothing) files[name] = request.body;
    return status(created ? 201 : 204);
  }
  if (method == "DELETE") {
    if (lockedAgainst(name, request, false)) return status(423);
    return status(files.erase(name) == 1 ? 204 : 404);
  }
  if (method == "MOVE") {
    const auto destination = headerValue(request.headers, "Destination");
    const std::optional<std::string> to =
        destination ? nameOf(std::string(*destination)) : std::nullopt;
    if (!to) return status(400);
    if (refusesMoveOntoLocked && locks_.contains(*to)) return status(412);
    if (lockedAgainst(*to, request, true)) return status(423);
    const auto file = files.find(name);
    if (file == files.end()) return status(404);
    files[*to] = file->second;
    files.erase(name);
    return status(204);
  }
  return status(405);
}

// The end of the file for "Range: bytes=-N", as every common server gives it.
HttpResponse FakeDav::ranged(const HttpRequest& request, HttpResponse whole) {
  const auto range = headerValue(request.headers, "Range");
  if (!range || !range->starts_with("bytes=-")) return whole;
  const std::size_t size = whole.body.size();
  const std::size_t tail = std::min<std::size_t>(std::stoul(std::string(range->substr(7))), size);
  if (tail == 0) return whole;
  whole.status = 206;
  whole.headers.emplace_back("Content-Range", "bytes " + std::to_string(size - tail) + "-" +
                                                  std::to_string(size - 1) + "/" +
                                                  std::to_string(size));
  whole.body = whole.body.substr(size - tail);
  return whole;
}

HttpResponse FakeDav::lock(const HttpRequest& request, const std::string& name) {
  if (!locksSupported) return status(405);
  if (sharedFakeLock) {
    HttpResponse response = status(200);
    response.headers.emplace_back("Lock-Token", "<opaquelocktoken:everyone>");
    return response;
  }
  if (lockedAgainst(name, HttpRequest{}, false)) return status(423);
  int seconds = 0;
  if (const auto timeout = headerValue(request.headers, "Timeout")) {
    seconds = std::stoi(std::string(timeout->substr(timeout->find('-') + 1)));
  }
  const std::string token = "opaquelocktoken:fake-" + std::to_string(++tokens_);
  locks_[name] = {token, nowMs_ + seconds * 1000LL};
  HttpResponse response = status(200);
  response.headers.emplace_back("Lock-Token", "<" + token + ">");
  response.body =
      "<?xml version=\"1.0\"?><D:prop xmlns:D=\"DAV:\"><D:lockdiscovery>"
      "<D:activelock><D:locktoken><D:href>" +
      token + "</D:href></D:locktoken></D:activelock></D:lockdiscovery></D:prop>";
  return response;
}

}  // namespace rimo::test
