// HRESULTs as the tests check them. Header only.
//
//   ASSERT_TRUE(ComOk(CoCreateInstance(...)));   // says why when not S_OK
#pragma once

#include <gtest/gtest.h>

#include "platform/com/com.h"

namespace tovek::test {

// S_OK, or the failure with what the COM layer says about it.
inline ::testing::AssertionResult ComOk(HRESULT hr) {
  if (hr == S_OK) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << HresultText(hr) << ": " << ComError(hr).Text();
}

}  // namespace tovek::test
