// A real program started as a player starts it, in a fresh directory of its
// own, for the probes that watch programs from outside.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>

#include "support/child_process.h"

namespace rimo::bench {

class ProgramRun {
 public:
  explicit ProgramRun(const std::filesystem::path& program);
  // The program ends before its directory goes.
  ~ProgramRun();
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  pid_t pid() const { return child_->pid(); }
  // Just before the fork.
  std::uint64_t startedNs() const { return startedNs_; }
  const std::filesystem::path& directory() const { return directory_; }

  // The exit status once the program ended within the timeout; nullopt else.
  std::optional<int> awaitExit(std::uint64_t timeoutNs);
  void terminate();

 private:
  std::filesystem::path directory_;
  std::uint64_t startedNs_ = 0;
  std::optional<test::ChildProcess> child_;
};

}  // namespace rimo::bench
