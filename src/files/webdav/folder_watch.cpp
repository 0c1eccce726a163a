#include "files/webdav/folder_watch.h"

#include <optional>
#include <utility>

namespace rimo {
namespace {

// Reads of a file that changes under each of them before a look gives up;
// the next look tries again.
constexpr int kConfirmAttempts = 8;

class HttpFolderWatch final : public FolderWatch {
 public:
  HttpFolderWatch(HttpTransport& transport, const std::string& folderUrl, std::string fileName,
                  int requestTimeoutMs)
      : transport_(transport),
        url_(urlInFolder(folderUrl, fileName)),
        name_(std::move(fileName)),
        timeoutMs_(requestTimeoutMs) {}

  FolderLook look() override {
    HttpResponse response = get(tag_);
    if (response.status == 304 && seen_) return {};
    if (response.status == 404) {
      const bool wasThere = !seen_ || !missing_;
      seen_ = true;
      missing_ = true;
      tag_.clear();
      bytes_.clear();
      return wasThere ? FolderLook{FolderLook::Kind::changed, {}, {}} : FolderLook{};
    }
    if (response.status != 200) return unreadable(response);
    // A rename met halfway gives part of the new file under the old one's
    // tag: the read counts once the file is seen unchanged since.
    for (int attempt = 0;; ++attempt) {
      if (!bodyMatchesLength(response)) return unreadable(response, "cut off");
      const std::optional<std::string_view> tag = headerValue(response.headers, "ETag");
      if (!tag) break;
      HttpResponse again = get(std::string(*tag));
      if (again.status == 304) break;
      if (again.status != 200) return unreadable(again);
      if (attempt == kConfirmAttempts) return unreadable(again, "changing");
      response = std::move(again);
    }
    const std::optional<std::string_view> tag = headerValue(response.headers, "ETag");
    tag_ = tag ? std::string(*tag) : std::string();
    const bool same = seen_ && !missing_ && response.body == bytes_;
    seen_ = true;
    missing_ = false;
    if (same) return {};
    bytes_ = std::move(response.body);
    return {FolderLook::Kind::changed, bytes_, {}};
  }

 private:
  HttpResponse get(const std::string& unlessTag) {
    HttpRequest request;
    request.method = "GET";
    request.url = url_;
    request.timeoutMs = timeoutMs_;
    request.maxBodyBytes = kMaxSharedFileBytes;
    if (!unlessTag.empty()) request.headers.emplace_back("If-None-Match", unlessTag);
    return transport_.send(request);
  }

  // Names the request and the file, never the folder's URL, which may hold
  // a login.
  FolderLook unreadable(const HttpResponse& response, std::string what = {}) const {
    if (what.empty()) {
      what = response.status == 0 ? response.transportError : std::to_string(response.status);
    }
    return {FolderLook::Kind::unreadable, {}, "GET " + name_ + ": " + what};
  }

  HttpTransport& transport_;
  std::string url_;
  std::string name_;
  int timeoutMs_;
  bool seen_ = false;     // a look has counted
  bool missing_ = false;  // ... and found no file
  std::string tag_;       // the ETag of the file it read
  std::string bytes_;     // and its bytes
};

}  // namespace

std::unique_ptr<FolderWatch> makeFolderWatch(HttpTransport& transport, const std::string& folderUrl,
                                             std::string fileName, int requestTimeoutMs) {
  return std::make_unique<HttpFolderWatch>(transport, folderUrl, std::move(fileName),
                                           requestTimeoutMs);
}

}  // namespace rimo
