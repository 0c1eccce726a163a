// The file system of a POSIX machine: files of one directory, opened without
// following links, each failure carrying the number its errno stands for.
#pragma once

#include <memory>
#include <string>

#include "console/failure.h"
#include "console/file_system.h"

namespace rimo {

// The files of `directory`; the directory is opened once, here (failure
// when it cannot be).
std::unique_ptr<FileSystem> makeDirectoryFileSystem(const std::string& directory);
// The real files of the current directory.
std::unique_ptr<FileSystem> makeCurrentDirectoryFileSystem();

// The failure an errno value of a file operation stands for.
FailureNumber failureNumberOfErrno(int error);

}  // namespace rimo
