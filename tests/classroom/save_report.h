// What one run of shared_save_driver reports in its REPORT file: written by
// the driver, read by the class's network test and benchmark.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace rimo::test {

struct SaveReport {
  double saveMs = 0;
  double waitMs = 0;            // from the start until the lock was held or given up
  int requests = 0;             // the save's
  bool readWhole = false;       // the read of the shared file after the save ended well
  std::int64_t endEpochMs = 0;  // when the save ended, ms since 1970
  double listMs = 0;            // the list step's
  int listRequests = 0;
  std::string read;  // the bytes of that read (REPORT.read)
};

// The line "SAVE_MS WAIT_MS REQUESTS READ END_MS LIST_MS LIST_REQUESTS" into
// `path`, and the bytes read into `path`.read.
void writeSaveReport(const std::filesystem::path& path, const SaveReport& report);
// Throws std::runtime_error when `path` holds no whole report.
SaveReport readSaveReport(const std::filesystem::path& path);

}  // namespace rimo::test
