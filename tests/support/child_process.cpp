#include "support/child_process.h"

#include <fcntl.h>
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
    // Close-on-exec, so that no other child holds the pipe open.
    if (pipe2(pipeEnds.data(), O_CLOEXEC) != 0) {
      throw std::runtime_error("no pipe for " + arguments[0]);
    }
    posix_spawn_file_actions_adddup2(actions.get(), pipeEnds[1], STDOUT_FILENO);
  }
  if (options.standardInput >= 0) {
    posix_spawn_file_actions_adddup2(actions.get(), options.standardInput, STDIN_FILENO);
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

GatedStart::GatedStart(const std::vector<std::vector<std::string>>& commands) {
  std::array<int, 2> gate{};
  std::array<int, 2> ready{};
  if (pipe2(gate.data(), O_CLOEXEC) != 0 || pipe2(ready.data(), O_CLOEXEC) != 0) {
    throw std::runtime_error("no pipe for a gated start");
  }
  gate_ = gate[1];
  for (const std::vector<std::string>& arguments : commands) {
    // Made before the fork: the child only reads, writes and execs.
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      close(gate[1]);
      char byte = 'r';
      if (write(ready[1], &byte, 1) != 1) _exit(126);
      while (read(gate[0], &byte, 1) > 0) {
      }
      execvp(argv[0], argv.data());
      _exit(127);
    }
    if (child < 0) throw std::runtime_error("cannot start " + arguments[0]);
    children_.push_back(child);
  }
  close(gate[0]);
  close(ready[1]);
  char byte = 0;
  for (std::size_t i = 0; i < children_.size(); ++i) {
    if (read(ready[0], &byte, 1) != 1) throw std::runtime_error("a child did not reach the gate");
  }
  close(ready[0]);
}

GatedStart::~GatedStart() {
  release();
  for (const pid_t child : children_) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
}

void GatedStart::release() {
  if (gate_ >= 0) close(gate_);
  gate_ = -1;
}

std::vector<int> GatedStart::waitAll() {
  release();
  std::vector<int> statuses;
  statuses.reserve(children_.size());
  for (const pid_t child : children_) {
    int status = 0;
    waitpid(child, &status, 0);
    statuses.push_back(status);
  }
  children_.clear();
  return statuses;
}

std::vector<int> runTogether(const std::vector<std::vector<std::string>>& commands) {
  return GatedStart(commands).waitAll();
}

int runToEnd(const std::vector<std::string>& arguments) {
  try {
    return ChildProcess(arguments).wait();
  } catch (const std::runtime_error&) {
    return 127 << 8;  // as a shell reports a program it cannot start
  }
}

}  // namespace rimo::test
