// The parallel layer on Windows over inpout32.dll: without the library a port
// reads 0xFF and says which library is missing; with it (a stand-in over the
// tests' latch device, found once its folder is searched) the registers are
// the library's.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "platform/parallel/parallel_port.h"

namespace {

TEST(ParallelInpout, WithoutTheLibraryAPortReadsFloatingAndNamesIt) {
  EXPECT_EQ(Inp32(0x379), 0xFF);
  const std::string why = tovek::ParallelLastError().value_or(tovek::Error{}).Text();
  EXPECT_NE(why.find("LPT1: inpout32.dll is not installed"), std::string::npos) << why;
  const tovek::Status available = tovek::ParallelPortAvailable(2);
  ASSERT_FALSE(available);
  EXPECT_EQ(available.error().subject, "LPT2");
  EXPECT_NE(available.error().Text().find("inpout32.dll"), std::string::npos) << available.error().Text();
}

TEST(ParallelInpout, WithTheLibraryTheRegistersAreItsOwn) {
  // The stand-in lies in <build>/inpout-standin, beside the programs' folder.
  wchar_t program[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, program, MAX_PATH), 0u);
  const std::wstring folder =
      std::filesystem::path(program).parent_path().parent_path().append(L"inpout-standin").wstring();
  // Installed now: the next opening of a port finds it.
  ASSERT_TRUE(SetDllDirectoryW(folder.c_str()));
  for (int lpt : {1, 2}) {
    const tovek::Status available = tovek::ParallelPortAvailable(lpt);
    ASSERT_TRUE(available) << available.error().Text();
  }
  Out32(0x378, 0x5A);
  EXPECT_EQ(Inp32(0x378), 0x5A);
  EXPECT_EQ(Inp32(0x379), 0x5F) << "the stand-in's status, as configured";
  Out32(0x278, 0x0F);
  EXPECT_EQ(Inp32(0x278), 0xF0) << "LPT2's data reads back inverted";
  EXPECT_EQ(Inp32(0x37B), 0xFF);
}

}  // namespace
