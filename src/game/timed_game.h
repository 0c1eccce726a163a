// The timed game's pure decisions, kept apart from the screen so that they
// can be checked as tables.
#pragma once

#include "console/keyboard.h"

namespace rimo {

enum class Arrow { left, right };

// What a key does on the game screen before the first arrow press.
enum class WaitingKeyEffect { none, leave, toggleSound, startLeft, startRight };
WaitingKeyEffect waitingKeyEffect(KeyValue key);

// What a pass's key does while the time runs.
enum class RunningKeyEffect { none, leave, toggleSound, score };
RunningKeyEffect runningKeyEffect(KeyValue key, Arrow lastArrow);

// floor(score ^ exponent + 200) in single precision: the power rounded once
// to single, then 200 added in single. Above the speaker's range it is held
// at 32767 Hz, so that the (inaudible) tone and its timing go on.
int pitchFor(float scoreBeforePoint, float exponent);

// floor(timeLimit - (now - startTime)); `now` is a steady reading, which
// goes on above 86400 past midnight.
float remainingSeconds(float timeLimit, float startTime, float now);

}  // namespace rimo
