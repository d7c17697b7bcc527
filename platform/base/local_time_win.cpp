#include "platform/base/local_time.h"

namespace tovek {

std::tm LocalTime(std::time_t when) {
  std::tm local{};
  ::localtime_s(&local, &when);
  return local;
}

}  // namespace tovek
