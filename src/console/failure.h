// Numbered failures with their fixed messages. A failure that no step
// handles ends the program in an orderly way (game/flow).
#pragma once

#include <stdexcept>
#include <string>

namespace rimo {

enum class FailureNumber {
  kIllegalFunctionCall = 5,
  kOverflow = 6,
  kBadFileNameOrNumber = 52,
  kFileNotFound = 53,
  kDeviceIoError = 57,
  kFileAlreadyExists = 58,
  kDiskFull = 61,
  kInputPastEndOfFile = 62,
  kTooManyFiles = 67,
  kPermissionDenied = 70,
  kRenameAcrossDisks = 74,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
};

// The message of a failure number, as the player sees it.
const char* failureMessage(FailureNumber number);

class Failure : public std::runtime_error {
 public:
  // `where` names the place in the program, e.g. "enterGraphicsMode".
  Failure(FailureNumber number, std::string where);

  FailureNumber number() const { return number_; }
  const std::string& where() const { return where_; }

 private:
  FailureNumber number_;
  std::string where_;
};

// Thrown out of a wait when the player closed the window: the program ends
// as at the step `end`.
struct ProgramClosed {};

}  // namespace rimo
