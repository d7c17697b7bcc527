#include "platform/base/local_time.h"

namespace tovek {

std::tm LocalTime(std::time_t when) {
  std::tm local{};
  ::localtime_r(&when, &local);
  return local;
}

}  // namespace tovek
