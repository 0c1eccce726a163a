#include "console/failure.h"

namespace rimo {

const char* failureMessage(FailureNumber number) {
  switch (number) {
    case FailureNumber::kIllegalFunctionCall:
      return "Illegal function call";
    case FailureNumber::kOverflow:
      return "Overflow";
    case FailureNumber::kBadFileNameOrNumber:
      return "Bad file name or number";
    case FailureNumber::kFileNotFound:
      return "File not found";
    case FailureNumber::kDeviceIoError:
      return "Device I/O error";
    case FailureNumber::kFileAlreadyExists:
      return "File already exists";
    case FailureNumber::kDiskFull:
      return "Disk full";
    case FailureNumber::kInputPastEndOfFile:
      return "Input past end of file";
    case FailureNumber::kTooManyFiles:
      return "Too many files";
    case FailureNumber::kPermissionDenied:
      return "Permission denied";
    case FailureNumber::kRenameAcrossDisks:
      return "Rename across disks";
    case FailureNumber::kPathFileAccessError:
      return "Path/File access error";
    case FailureNumber::kPathNotFound:
      return "Path not found";
  }
  return "Unknown failure";
}

Failure::Failure(FailureNumber number, std::string where)
    : std::runtime_error(failureMessage(number)), number_(number), where_(std::move(where)) {}

}  // namespace rimo
