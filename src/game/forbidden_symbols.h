// Included first in every game unit: the game reaches the machine only
// through the console services, so the C library's file, output, clock and
// environment calls are compile errors here. The boundary tests
// (tests/boundary) catch the rest: every header and every linked symbol.
#pragma once

// The C headers that declare these names come in before they are poisoned:
// the standard C++ headers include them too.
#include <cstdio>
#include <cstdlib>
#include <ctime>
// The C form too: clang's SSE headers include it.
#include <stdlib.h>

#pragma GCC poison fopen freopen printf puts getenv localtime gmtime clock_gettime
