// A program run as a child process, for the tests and benchmarks that start
// programs: started through PATH, optionally in another directory and with
// its standard output captured.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace rimo::test {

class ChildProcess {
 public:
  struct Options {
    std::filesystem::path directory;  // the current one when empty
    bool captureOutput = false;
    int standardInput = -1;  // a descriptor to read from instead of this one's
  };

  // Throws std::runtime_error when the program cannot be started.
  explicit ChildProcess(const std::vector<std::string>& arguments, const Options& options);
  explicit ChildProcess(const std::vector<std::string>& arguments)
      : ChildProcess(arguments, Options{}) {}
  // Kills and reaps a child that still runs.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Everything the child writes to its standard output, up to its end.
  std::string readOutput();
  // Waits for the child's end: its wait status, and its resource use.
  int wait(rusage* usage = nullptr);
  // The wait status once the child has ended; nullopt while it runs.
  std::optional<int> tryWait();
  void signal(int number) const;

 private:
  pid_t pid_ = -1;
  int output_ = -1;
};

// Runs a program to its end and gives its wait status.
int runToEnd(const std::vector<std::string>& arguments);

// Programs started together: each waits at one gate, already started, until
// release() lets them all go at once, so that what follows times the
// programs and not their starts.
class GatedStart {
 public:
  // Returns once every child waits at the gate; throws std::runtime_error
  // when one cannot be started.
  explicit GatedStart(const std::vector<std::vector<std::string>>& commands);
  // Kills and reaps the children that still run.
  ~GatedStart();
  GatedStart(const GatedStart&) = delete;
  GatedStart& operator=(const GatedStart&) = delete;

  void release();
  // Releases them if not yet done and waits for their ends: their wait
  // statuses, in the order of the commands.
  std::vector<int> waitAll();

 private:
  std::vector<pid_t> children_;
  int gate_ = -1;  // the write end; closing it opens the gate
};

// Runs programs released together to their ends; their wait statuses.
std::vector<int> runTogether(const std::vector<std::vector<std::string>>& commands);

}  // namespace rimo::test
