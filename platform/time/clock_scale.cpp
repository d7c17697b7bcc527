#include "platform/time/clock_scale.h"

#include <cmath>
#include <cstdlib>

namespace tovek {

std::optional<double> ParseClockScale(std::string_view text) {
  const std::string copy(text);
  if (copy.empty() || copy.front() == ' ' || (copy.front() >= '\t' && copy.front() <= '\r')) return std::nullopt;
  char* end = nullptr;
  const double factor = std::strtod(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size() || !std::isfinite(factor) || !(factor > 0)) return std::nullopt;
  return factor;
}

ClockScaleFromEnvironment::ClockScaleFromEnvironment() {
  const char* value = std::getenv(kClockScaleVariable);
  if (value == nullptr || *value == '\0') return;
  const std::optional<double> factor = ParseClockScale(value);
  if (!factor) {
    error_ = std::string(kClockScaleVariable) + " must be a number above 0, not \"" + value + "\"";
    return;
  }
  clock_ = std::make_unique<ScaledClock>(*factor);
  previous_ = SetClock(clock_.get());
}

ClockScaleFromEnvironment::~ClockScaleFromEnvironment() {
  if (clock_) SetClock(previous_);
}

}  // namespace tovek
