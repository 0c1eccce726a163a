#include "classroom/save_report.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace rimo::test {

namespace {

std::filesystem::path readPath(const std::filesystem::path& path) {
  return path.string() + ".read";
}

}  // namespace

void writeSaveReport(const std::filesystem::path& path, const SaveReport& report) {
  std::ofstream(readPath(path), std::ios::binary) << report.read;
  std::ofstream(path) << report.saveMs << ' ' << report.waitMs << ' ' << report.requests << ' '
                      << (report.readWhole ? 1 : 0) << ' ' << report.endEpochMs << ' '
                      << report.listMs << ' ' << report.listRequests << '\n';
}

SaveReport readSaveReport(const std::filesystem::path& path) {
  SaveReport report;
  int whole = 0;
  std::ifstream in(path);
  if (!(in >> report.saveMs >> report.waitMs >> report.requests >> whole >> report.endEpochMs >>
        report.listMs >> report.listRequests)) {
    throw std::runtime_error("no whole save report in " + path.string());
  }
  report.readWhole = whole == 1;
  std::ifstream bytes(readPath(path), std::ios::binary);
  report.read.assign(std::istreambuf_iterator<char>(bytes), {});
  return report;
}

}  // namespace rimo::test
