// A registry file in a fresh temporary folder, pointed at by TOVEK_REGISTRY.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/testing/temp_folder.h"

class TempRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = folder_.Path();
    file_ = dir_ + "/sub/registry.reg";  // the folder is created by the first write
    ::setenv("TOVEK_REGISTRY", file_.c_str(), 1);
  }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static void Write(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
  }

  tovek::test::TempFolder folder_{"tovek-registry"};
  std::string dir_;
  std::string file_;
};
