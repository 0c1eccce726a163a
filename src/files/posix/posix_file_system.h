// The file system of a POSIX machine: files of one directory, opened without
// following links, each failure carrying the number its errno stands for.
#pragma once

#include <memory>

#include "console/file_system.h"

namespace rimo {

// The real files of the current directory.
std::unique_ptr<FileSystem> makeCurrentDirectoryFileSystem();

}  // namespace rimo
