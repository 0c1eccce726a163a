#include "files/webdav/folder_watch.h"

#include <optional>
#include <utility>

#include "files/webdav/confirmed_read.h"

namespace rimo {
namespace {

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
    ConfirmedRead read =
        confirmUnchanged(std::move(response), [this](const std::string& tag) { return get(tag); });
    if (read.end == ConfirmedRead::End::failed) return unreadable(read.answer);
    if (read.end == ConfirmedRead::End::changing) return unreadable(read.answer, "changing");
    response = std::move(read.answer);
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
    return conditionalGet(transport_, url_, unlessTag, timeoutMs_);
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
