// The local time of a moment, safe to call from any thread
// (local_time_posix.cpp, local_time_win.cpp).
#pragma once

#include <ctime>

namespace tovek {

std::tm LocalTime(std::time_t when);

}  // namespace tovek
