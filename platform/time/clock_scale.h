// The time-scale variable: TOVEK_CLOCK_SCALE=F makes a program's waits on the
// platform clock take 1/F of their time. It serves demonstrations and scripted
// checks; every program that waits on a printer reads it at start and names it
// in its --help.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/time/tick.h"

namespace tovek {

inline constexpr char kClockScaleVariable[] = "TOVEK_CLOCK_SCALE";

// The line of --help that documents the variable.
inline constexpr char kClockScaleHelp[] =
    "TOVEK_CLOCK_SCALE=F runs every wait of the program F times faster (F above 0),\n"
    "for demonstrations and scripted checks.";

// The factor a value of the variable gives: a number above 0, nothing else.
std::optional<double> ParseClockScale(std::string_view text);

// Reads the variable and, when it is set to a factor, runs the process on a
// ScaledClock while this object lives.
class ClockScaleFromEnvironment {
 public:
  ClockScaleFromEnvironment();
  ~ClockScaleFromEnvironment();
  ClockScaleFromEnvironment(const ClockScaleFromEnvironment&) = delete;
  ClockScaleFromEnvironment& operator=(const ClockScaleFromEnvironment&) = delete;

  // Empty when the variable is unset, empty or a factor; otherwise what is
  // wrong with it ("TOVEK_CLOCK_SCALE must be a number above 0, not "fast""),
  // and the clock stays the real one.
  const std::string& Error() const { return error_; }

 private:
  std::unique_ptr<ScaledClock> clock_;
  Clock* previous_ = nullptr;
  std::string error_;
};

}  // namespace tovek
