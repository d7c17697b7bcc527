// One QApplication for a whole Qt test program (the offscreen platform comes
// from the test launcher's QT_QPA_PLATFORM). Including this header is enough:
// the environment registers itself once per program.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>

#include <memory>

namespace tovek::test {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "qt-test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QApplication> app_;
};

inline ::testing::Environment* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace tovek::test
