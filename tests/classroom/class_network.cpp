#include "classroom/class_network.h"

#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "support/child_process.h"

namespace rimo::test {
namespace {

constexpr int kPort = 8080;
const std::string kServerAddress = "10.77.0.1";

void runOrThrow(const std::vector<std::string>& arguments) {
  const int status = runToEnd(arguments);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(arguments[1] + " " + arguments[2] + " failed");
  }
}

}  // namespace

ClassNetwork::ClassNetwork(int hosts, LinkFaults faults) {
  char pattern[] = "/tmp/rimo-net-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("no directory for the network");
  state_ = pattern;
  name_ = state_.filename().string();
  // The server's user must reach its folder inside.
  std::filesystem::permissions(state_, std::filesystem::perms::others_exec,
                               std::filesystem::perm_options::add);
  std::filesystem::create_directories(wires());
  ChildProcess::Options told;
  told.captureOutput = true;
  ChildProcess up({"sh", RIMO_CLASS_NETWORK, "up", wires().string(), std::to_string(hosts),
                   std::to_string(faults.delayMs), std::to_string(faults.jitterMs),
                   std::to_string(faults.lossPercent)},
                  told);
  const std::string said = up.readOutput();
  const int status = up.wait();
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
    unavailable_ = said.empty() ? "no network namespaces here" : said;
    return;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("tests/classroom/class_network.sh up failed");
  }
  up_ = true;
  runOrThrow({"ip", "netns", "exec", name_ + "-server", "env", "DAV_LISTEN=" + kServerAddress, "sh",
              RIMO_DAV_SERVER, "start", (state_ / "server").string(), std::to_string(kPort)});
  serving_ = true;
}

ClassNetwork::~ClassNetwork() {
  if (serving_) runToEnd({"sh", RIMO_DAV_SERVER, "stop", (state_ / "server").string()});
  if (up_) runToEnd({"sh", RIMO_CLASS_NETWORK, "down", wires().string()});
  std::error_code ignored;
  std::filesystem::remove_all(state_, ignored);
}

std::string ClassNetwork::folderUrl() const {
  return "http://" + kServerAddress + ":" + std::to_string(kPort) + "/scores/";
}

std::string ClassNetwork::address(int host) { return "10.77.0." + std::to_string(10 + host); }

std::vector<std::string> ClassNetwork::onHost(int host, const std::filesystem::path& directory,
                                              const std::vector<std::string>& command) const {
  std::vector<std::string> arguments = {"ip",
                                        "netns",
                                        "exec",
                                        hostNamespace(host),
                                        "sh",
                                        "-c",
                                        "cd \"$0\" && exec \"$@\"",
                                        directory.string()};
  arguments.insert(arguments.end(), command.begin(), command.end());
  return arguments;
}

void ClassNetwork::cut(const std::vector<int>& hosts) {
  std::vector<std::string> arguments = {"sh", RIMO_CLASS_NETWORK, "cut", wires().string()};
  for (const int host : hosts) arguments.push_back(std::to_string(host));
  runOrThrow(arguments);
}

void ClassNetwork::heal() { runOrThrow({"sh", RIMO_CLASS_NETWORK, "heal", wires().string()}); }

}  // namespace rimo::test
