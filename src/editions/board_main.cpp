// The class's board in the browser: board.html?edition=rimo|vukerimo. The
// page's platform draws the picture and takes the keys; the folder named
// by config.json is watched through the page's fetch.
#include <emscripten.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "board/board.h"
#include "console/console.h"
#include "editions/editions.h"
#include "files/memory/memory_file_system.h"
#include "files/webdav/fetch_transport.h"
#include "platform/web/web_platform.h"

namespace {

// A request the board waits for ends within this: a folder that does not
// answer must not hold the keys up for long.
constexpr int kLookTimeoutMs = 4'000;

// clang-format off
EM_JS(int, rimoJsBoardEdition, (), { return RimoBoard.edition === "rimo" ? 1 : 0; });
EM_JS(void, rimoJsBoardStatus, (int hasFolder, int readable, double readAt, double entries), {
  RimoBoard.status({ hasFolder: hasFolder !== 0, readable: readable !== 0,
                     readAt: readAt < 0 ? null : readAt, entries });
});
// clang-format on

// The folder named in config.json, watched once it is known. Until then
// (config.json out of reach, or naming none) each look asks the page again,
// so that a board started offline follows the folder once the server is
// back; the board says why it has none as it says that a folder cannot be read.
class NamedFolderWatch final : public rimo::FolderWatch {
 public:
  NamedFolderWatch(rimo::HttpTransport& transport, std::string fileName)
      : transport_(transport), fileName_(std::move(fileName)) {}

  rimo::FolderLook look() override {
    if (!watch_) {
      const std::optional<std::string> folder = rimo::pageSharedScoresUrl();
      if (!folder) return {rimo::FolderLook::Kind::unreadable, {}, "config.json names no folder"};
      watch_ = rimo::makeFolderWatch(transport_, *folder, fileName_, kLookTimeoutMs);
    }
    return watch_->look();
  }

  bool known() const { return watch_ != nullptr; }

 private:
  rimo::HttpTransport& transport_;
  std::string fileName_;
  std::unique_ptr<rimo::FolderWatch> watch_;
};

}  // namespace

int main() {
  const rimo::EditionSettings& settings =
      rimoJsBoardEdition() == 1 ? rimo::kRimoSettings : rimo::kVukerimoSettings;
  static rimo::WebPlatform platform;
  rimo::setActiveWebPlatform(&platform);
  // The board never writes: its console's files are an empty folder of its own.
  static rimo::MemoryFileSystem nothing;
  static std::unique_ptr<rimo::HttpTransport> transport = rimo::makeFetchTransport();
  NamedFolderWatch watch(*transport, std::string(settings.scoreFileName));
  rimo::Console console(platform, nothing);
  rimo::runBoard(settings, console, watch, [&](const rimo::BoardStatus& status) {
    rimoJsBoardStatus(watch.known() ? 1 : 0, status.readable ? 1 : 0,
                      status.readAtHundredths ? static_cast<double>(*status.readAtHundredths) : -1,
                      status.entries);
  });
  return 0;
}
