// Setting an environment variable in a test, the same on Linux and Windows.
#pragma once

#include <cstdlib>
#include <string>

namespace tovek::test {

// Sets name to value for this process; an empty value unsets it on Windows,
// where a variable cannot hold the empty text.
inline bool SetEnvironment(const std::string& name, const std::string& value) {
#if defined(_WIN32)
  return _putenv_s(name.c_str(), value.c_str()) == 0;
#else
  return ::setenv(name.c_str(), value.c_str(), 1) == 0;
#endif
}

}  // namespace tovek::test
