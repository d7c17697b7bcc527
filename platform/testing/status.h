// Results of the layers as the tests check them. Header only.
//
//   ASSERT_TRUE(Succeeded(line.Open(device, {9600})));   // says the failure when not
//   EXPECT_EQ(FailureText(line.Open("/nope", {9600})), "/nope: No such file or directory");
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/base/error.h"

namespace tovek::test {

template <class T>
::testing::AssertionResult Succeeded(const Result<T>& result) {
  if (result) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "failed: " << result.error().Text();
}

// The failure's text; empty for a success.
template <class T>
std::string FailureText(const Result<T>& result) {
  return result ? std::string() : result.error().Text();
}

}  // namespace tovek::test
