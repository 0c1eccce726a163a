// A class's network made of network namespaces on this machine
// (tests/classroom/class_network.sh): a server host running Debian's Apache
// with the score folder, and player hosts whose links delay and lose
// packets; hosts can be cut off and let back. Made by the test or benchmark
// that needs it, and taken down when it goes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace rimo::test {

struct LinkFaults {
  int delayMs = 20;        // each way
  int jitterMs = 10;       // ± around the delay, uniform
  double lossPercent = 1;  // of the packets to and from the server, each way
};

class ClassNetwork {
 public:
  ClassNetwork(int hosts, LinkFaults faults);
  ~ClassNetwork();
  ClassNetwork(const ClassNetwork&) = delete;
  ClassNetwork& operator=(const ClassNetwork&) = delete;

  // Empty when the network is up; else why this machine cannot make it.
  const std::string& unavailable() const { return unavailable_; }
  // The folder's URL as the players reach it, ending in a slash.
  std::string folderUrl() const;
  // Where the folder's files lie on this machine's disk.
  std::filesystem::path folder() const { return state_ / "server" / "site" / "scores"; }
  // The server's log, one line a request: "ADDRESS METHOD PATH STATUS".
  std::filesystem::path accessLog() const { return state_ / "server" / "logs" / "access.log"; }
  // Player `host` (1 ..) has this address.
  static std::string address(int host);
  // The network namespace of player `host`.
  std::string hostNamespace(int host) const { return name_ + "-" + std::to_string(host); }
  // `command` run on player `host`, in `directory`.
  std::vector<std::string> onHost(int host, const std::filesystem::path& directory,
                                  const std::vector<std::string>& command) const;
  // The hosts' packets are dropped from now on, until heal().
  void cut(const std::vector<int>& hosts);
  void heal();

 private:
  // The wires' state; its name prefixes the namespaces'.
  std::filesystem::path wires() const { return state_ / name_; }

  std::filesystem::path state_;
  std::string name_;
  std::string unavailable_;
  bool up_ = false;
  bool serving_ = false;
};

}  // namespace rimo::test
