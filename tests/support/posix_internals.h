// What the tests reach of the POSIX file system beyond its header; defined
// in src/files/posix/posix_file_system.cpp. The programs use only
// makeCurrentDirectoryFileSystem.
#pragma once

#include <memory>
#include <string>

#include "console/failure.h"
#include "console/file_system.h"

namespace rimo {

// The files of `directory`, opened once, here (failure when it cannot be):
// a test's own directory without changing the process's.
std::unique_ptr<FileSystem> makeDirectoryFileSystem(const std::string& directory);

// The failure an errno value of a file operation stands for.
FailureNumber failureNumberOfErrno(int error);

}  // namespace rimo
