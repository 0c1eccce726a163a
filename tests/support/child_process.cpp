#include "support/child_process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <stdexcept>

extern char** environ;

namespace rimo::test {
namespace {

// The spawn's file actions, released on every way out.
class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
};

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, const Options& options) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  SpawnActions actions;
  std::array<int, 2> pipeEnds{-1, -1};
  if (options.captureOutput) {
    if (pipe(pipeEnds.data()) != 0) throw std::runtime_error("no pipe for " + arguments[0]);
    posix_spawn_file_actions_adddup2(actions.get(), pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(actions.get(), pipeEnds[0]);
  }
  if (!options.directory.empty()) {
    posix_spawn_file_actions_addchdir_np(actions.get(), options.directory.c_str());
  }
  const int failed = posix_spawnp(&pid_, argv[0], actions.get(), nullptr, argv.data(), environ);
  if (options.captureOutput) {
    close(pipeEnds[1]);
    output_ = pipeEnds[0];
  }
  if (failed != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + arguments[0]);
  }
}

ChildProcess::~ChildProcess() {
  if (output_ >= 0) close(output_);
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

std::string ChildProcess::readOutput() {
  std::string text;
  std::array<char, 4096> chunk{};
  for (ssize_t n; (n = read(output_, chunk.data(), chunk.size())) > 0;)
    text.append(chunk.data(), n);
  return text;
}

int ChildProcess::wait(rusage* usage) {
  int status = 0;
  wait4(pid_, &status, 0, usage);
  pid_ = -1;
  return status;
}

std::optional<int> ChildProcess::tryWait() {
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return std::nullopt;
  pid_ = -1;
  return status;
}

void ChildProcess::signal(int number) const { kill(pid_, number); }

int runToEnd(const std::vector<std::string>& arguments) {
  try {
    return ChildProcess(arguments).wait();
  } catch (const std::runtime_error&) {
    return 127 << 8;  // as a shell reports a program it cannot start
  }
}

}  // namespace rimo::test
