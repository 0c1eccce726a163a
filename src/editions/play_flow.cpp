#include "editions/play_flow.h"

#include <exception>

namespace rimo {

ProgramEnd playFlow(const EditionSettings& settings, Console& console) {
  try {
    CarriedState state;
    // A failure shown on the screen is not reported as success either.
    const RunEnd end = runFlow(settings, state, console);
    return {end == RunEnd::failed ? kFailureExitStatus : 0, std::nullopt};
  } catch (const ProgramClosed&) {
    return {};
  } catch (const Failure& failure) {
    return {kFailureExitStatus, std::string(failure.what()) + " in " + failure.where()};
  } catch (const std::exception& error) {
    return {kFailureExitStatus, std::string(error.what())};
  } catch (...) {
    return {kFailureExitStatus, std::string("Unknown failure")};
  }
}

}  // namespace rimo
