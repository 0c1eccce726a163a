#include "console/failure.h"

namespace rimo {

const char* failureMessage(FailureNumber number) {
  switch (number) {
    case FailureNumber::illegalFunctionCall:
      return "Illegal function call";
    case FailureNumber::overflow:
      return "Overflow";
    case FailureNumber::badFileNameOrNumber:
      return "Bad file name or number";
    case FailureNumber::fileNotFound:
      return "File not found";
    case FailureNumber::deviceIoError:
      return "Device I/O error";
    case FailureNumber::fileAlreadyExists:
      return "File already exists";
    case FailureNumber::diskFull:
      return "Disk full";
    case FailureNumber::inputPastEndOfFile:
      return "Input past end of file";
    case FailureNumber::tooManyFiles:
      return "Too many files";
    case FailureNumber::permissionDenied:
      return "Permission denied";
    case FailureNumber::renameAcrossDisks:
      return "Rename across disks";
    case FailureNumber::pathFileAccessError:
      return "Path/File access error";
    case FailureNumber::pathNotFound:
      return "Path not found";
  }
  return "Unknown failure";
}

Failure::Failure(FailureNumber number, std::string where)
    : std::runtime_error(failureMessage(number)), number_(number), where_(std::move(where)) {}

Failure::Failure(FailureNumber number, std::string where, const std::string& message)
    : std::runtime_error(message), number_(number), where_(std::move(where)) {}

}  // namespace rimo
