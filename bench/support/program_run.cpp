#include "support/program_run.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "support/figures.h"

namespace rimo::bench {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMsNs = 1'000'000;

fs::path makeDirectory() {
  std::string name = (fs::temp_directory_path() / "rimo-probe-XXXXXX").string();
  if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("cannot make a directory");
  return name;
}

}  // namespace

ProgramRun::ProgramRun(const fs::path& program)
    : directory_(makeDirectory()), startedNs_(steadyNowNs()) {
  child_.emplace(std::vector<std::string>{program.string()},
                 test::ChildProcess::Options{.directory = directory_});
}

ProgramRun::~ProgramRun() {
  child_.reset();
  std::error_code ignored;
  fs::remove_all(directory_, ignored);
}

std::optional<int> ProgramRun::awaitExit(std::uint64_t timeoutNs) {
  for (std::uint64_t waited = 0; waited < timeoutNs; waited += 10 * kMsNs) {
    if (const std::optional<int> status = child_->tryWait()) {
      return WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

void ProgramRun::terminate() {
  child_->signal(SIGTERM);
  awaitExit(5'000 * kMsNs);
}

}  // namespace rimo::bench
