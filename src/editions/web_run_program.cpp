// What both programs do in the browser: the page's platform and stored files,
// the game's flow on the page's one thread (sleeping in its waits), and the
// page told when the flow has ended.
#include <emscripten.h>

#include <memory>
#include <optional>
#include <random>
#include <string>

#include "console/console.h"
#include "editions/run_program.h"
#include "files/memory/stored_file_system.h"
#include "files/webdav/fetch_transport.h"
#include "files/webdav/webdav_file_system.h"
#include "game/score_file/score_file.h"
#include "platform/web/indexed_db_store.h"
#include "platform/web/web_platform.h"

namespace rimo {
namespace {

// clang-format off
EM_JS(void, rimoJsProgramEnded, (const char* failure, int exitStatus), {
  RimoPage.programEnded(failure ? UTF8ToString(failure) : null, exitStatus);
});
// Why the class's list fell back, for the page's English line and the console.
EM_JS(void, rimoJsFallbackWhy, (const char* why), { RimoClass.why(UTF8ToString(why)); });
// clang-format on

StoredFileSystem* activeFiles = nullptr;
const EditionSettings* runSettings = nullptr;
bool running = false;

// Unreadable stored files are not fatal here: the list shows none, and
// every save fails (57) rather than write over them.
void loadStoredFiles(StoredFileSystem& files) {
  try {
    files.load();
  } catch (const Failure&) {
  }
}

}  // namespace

// A new run after the last has ended starts as the program does, with the
// stored files read again.
int runProgram(const EditionSettings& settings) {
  // Static: the page's handlers may call in after the flow has ended.
  static WebPlatform platform;
  static IndexedDbStore store;
  static StoredFileSystem files(store);
  runSettings = &settings;
  running = true;
  setActiveWebPlatform(&platform);
  activeFiles = &files;
  loadStoredFiles(files);
  // With config.json naming a shared folder, the list is the class's; the
  // browser's own files keep what cannot be sent.
  static std::unique_ptr<HttpTransport> transport;
  static std::unique_ptr<FileSystem> shared;
  if (const std::optional<std::string> folder = pageSharedScoresUrl()) {
    transport = makeFetchTransport();
    WebDavOptions options{*folder};
    options.ownFiles = &files;
    options.jitterSeed = std::random_device{}();
    options.reportFallback = [](const std::string& why) { rimoJsFallbackWhy(why.c_str()); };
    shared = makeWebDavFileSystem(*transport, options);
  }
  ProgramEnd end;
  {
    Console console(platform, shared ? *shared : static_cast<FileSystem&>(files));
    end = playFlow(settings, console);
    platform.disconnect();
  }
  running = false;
  rimoJsProgramEnded(end.unshownFailure ? end.unshownFailure->c_str() : nullptr, end.exitStatus);
  return end.exitStatus;
}

}  // namespace rimo

extern "C" {

// The page's "play again" once a run has ended; it sleeps in the game's
// waits as main does.
EMSCRIPTEN_KEEPALIVE void rimoPlayAgain() {
  if (rimo::running || rimo::runSettings == nullptr) return;
  rimo::runProgram(*rimo::runSettings);
}

// The number of entries of a score file the player offers to load, read by
// the game's own reader; minus the failure's number when it cannot be read.
EMSCRIPTEN_KEEPALIVE int rimoCheckScoreFile(const std::byte* bytes, int size) {
  rimo::MemoryFileSystem scratch;
  scratch.putFile("offered.dat", std::string(reinterpret_cast<const char*>(bytes),
                                             static_cast<std::size_t>(size)));
  try {
    auto handle = scratch.openForReading("offered.dat");
    rimo::InputFile input(*handle, "offered.dat");
    int entries = 0;
    while (!rimo::atEnd(input)) {
      rimo::readEntry(input);
      ++entries;
    }
    return entries;
  } catch (const rimo::Failure& failure) {
    return -static_cast<int>(failure.number());
  }
}

// The page stored a loaded score file under `name`; the game reads it from now on.
EMSCRIPTEN_KEEPALIVE void rimoStoredFileReplaced(const char* name, const std::byte* bytes,
                                                 int size) {
  if (rimo::activeFiles == nullptr) return;
  rimo::activeFiles->storedFileReplaced(
      name, std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size)));
}

// Another tab stored files; the page has just read all of them.
EMSCRIPTEN_KEEPALIVE void rimoStoredFilesChanged(int count) {
  if (rimo::activeFiles != nullptr)
    rimo::activeFiles->storedFilesChanged(rimo::IndexedDbStore::loadedFiles(count));
}

}  // extern "C"
