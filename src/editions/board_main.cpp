// The class's board in the browser: board.html?edition=rimo|vukerimo. The
// page's platform draws the picture and takes the keys; the folder named
// by config.json is watched through the page's fetch.
#include <emscripten.h>

#include <memory>
#include <optional>
#include <string>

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

// Without a folder in config.json there is nothing to watch: the board
// says so as it says that a folder cannot be read.
class NoFolder final : public rimo::FolderWatch {
 public:
  rimo::FolderLook look() override {
    return {rimo::FolderLook::Kind::unreadable, {}, "config.json names no folder"};
  }
};

}  // namespace

int main() {
  const rimo::EditionSettings& settings =
      rimoJsBoardEdition() == 1 ? rimo::kRimoSettings : rimo::kVukerimoSettings;
  static rimo::WebPlatform platform;
  rimo::setActiveWebPlatform(&platform);
  // The board never writes: its console's files are an empty folder of its own.
  static rimo::MemoryFileSystem nothing;
  const std::optional<std::string> folder = rimo::pageSharedScoresUrl();
  static std::unique_ptr<rimo::HttpTransport> transport = rimo::makeFetchTransport();
  std::unique_ptr<rimo::FolderWatch> watch =
      folder ? rimo::makeFolderWatch(*transport, *folder, std::string(settings.scoreFileName),
                                     kLookTimeoutMs)
             : std::make_unique<NoFolder>();
  rimo::Console console(platform, nothing);
  const bool hasFolder = folder.has_value();
  rimo::runBoard(settings, console, *watch, [&](const rimo::BoardStatus& status) {
    rimoJsBoardStatus(hasFolder ? 1 : 0, status.readable ? 1 : 0,
                      status.readAtHundredths ? static_cast<double>(*status.readAtHundredths) : -1,
                      status.entries);
  });
  return 0;
}
