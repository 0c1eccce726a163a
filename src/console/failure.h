// Numbered failures with their fixed messages. A failure that no step
// handles ends the program in an orderly way (game/flow).
#pragma once

#include <stdexcept>
#include <string>

namespace rimo {

enum class FailureNumber {
  illegalFunctionCall = 5,
  overflow = 6,
  badFileNameOrNumber = 52,
  fileNotFound = 53,
  deviceIoError = 57,
  fileAlreadyExists = 58,
  diskFull = 61,
  inputPastEndOfFile = 62,
  tooManyFiles = 67,
  permissionDenied = 70,
  renameAcrossDisks = 74,
  pathFileAccessError = 75,
  pathNotFound = 76,
};

// The message of a failure number, as the player sees it.
const char* failureMessage(FailureNumber number);

class Failure : public std::runtime_error {
 public:
  // `where` names the place in the program, e.g. "enterGraphicsMode".
  Failure(FailureNumber number, std::string where);
  // A failure whose number's fixed message would mislead the player.
  Failure(FailureNumber number, std::string where, const std::string& message);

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
