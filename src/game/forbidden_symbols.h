// Included first in every game unit: the game reaches the machine only
// through the console services, so direct clock, file and output calls are
// compile errors here.
#pragma once

// Every standard header the game and the console headers use comes in before
// the names are poisoned, since some of them use those names themselves.
#include <array>
#include <chrono>
#include <compare>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
// The C form too: clang's SSE headers include it, and it names getenv.
#include <stdlib.h>

#include <thread>
#include <vector>

#pragma GCC poison fopen freopen printf puts getenv localtime gmtime gettimeofday clock_gettime
#pragma GCC poison steady_clock system_clock high_resolution_clock sleep_for sleep_until
#pragma GCC poison ifstream ofstream fstream cout cerr
