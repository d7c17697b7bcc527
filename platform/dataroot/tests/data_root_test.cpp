#include "platform/dataroot/data_root.h"
#include "platform/testing/environment.h"
#include "platform/testing/temp_folder.h"


#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using tovek::DataRoot;

class DataRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = folder_.Path();
    for (const char* name : {"KESTROVA_HOME", "XDG_DATA_HOME", "KESTROVA_SEED"}) tovek::test::SetEnvironment(name, "");
    tovek::test::SetEnvironment("HOME", (dir_ / "home").string());
  }
  static void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  tovek::test::TempFolder folder_{"tovek-dataroot"};
  fs::path dir_;
};

TEST_F(DataRootTest, RootComesFromOptionThenEnvironmentThenHome) {
#if defined(_WIN32)
  EXPECT_EQ(DataRoot().Path(), fs::path("C:\\Kestrova"));
#else
  EXPECT_EQ(DataRoot().Path(), dir_ / "home/.local/share/Kestrova");
  tovek::test::SetEnvironment("XDG_DATA_HOME", (dir_ / "xdg").string());
  EXPECT_EQ(DataRoot().Path(), dir_ / "xdg/Kestrova");
#endif
  tovek::test::SetEnvironment("KESTROVA_HOME", (dir_ / "kh").string());
  EXPECT_EQ(DataRoot().Path(), dir_ / "kh");
  EXPECT_EQ(DataRoot(dir_ / "opt").Path(), dir_ / "opt");
  // A relative --root is taken from the current folder, so messages show the real place.
  EXPECT_EQ(DataRoot("rel/dir").Path(), fs::current_path() / "rel/dir");
}

TEST_F(DataRootTest, ToolPathsMapUnderTheRoot) {
  const DataRoot root(dir_ / "root");
  const fs::path r = root.Path();
  struct Case {
    const char* toolPath;
    fs::path expected;  // empty: refused
  };
  const Case cases[] = {
      {"C:\\Kestrova\\Codepage Table\\model_name", r / "Codepage Table" / "model_name"},
      {"c:\\KESTROVA\\user_setting", r / "user_setting"},
      {"C:/Kestrova/testpage/rec1.p", r / "testpage" / "rec1.p"},
      {"C:\\Kestrova\\Codepage Table\\PC437.CP", r / "Codepage Table" / "PC437.CP"},
      {"C:\\Kestrova\\\\Logo_Path", r / "Logo_Path"},
      {"C:\\Kestrova\\.\\flash3", r / "flash3"},
      {"C:\\Kestrova\\", r},
      {"C:\\Kestrova", r},
      {"testpage\\rec1.p", r / "testpage" / "rec1.p"},
      {"123.bin", r / "123.bin"},
      {"C:\\Kestrova\\..\\Windows\\win.ini", {}},
      {"C:\\Kestrova\\testpage\\..\\..\\x", {}},
      {"..\\x", {}},
      {"testpage/../../x", {}},
      {"C:\\KestrovaOld\\user_setting", {}},
      {"C:\\Windows\\win.ini", {}},
      {"D:\\Kestrova\\user_setting", {}},
      {"/etc/passwd", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.toolPath);
    EXPECT_EQ(root.Resolve(c.toolPath), c.expected);
  }
  // An absolute path is taken as it is when it is inside the root.
  EXPECT_EQ(root.Resolve((r / "flash3").string()), r / "flash3");
  EXPECT_EQ(root.Resolve(std::string_view("a\0b", 3)), fs::path());
}

// The shipped data of these tests.
fs::path MakeSeed(const fs::path& seed) {
  auto write = [](const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  };
  write(seed / "user_setting", "shipped settings");
  write(seed / "Codepage Table" / "model_name", "shipped model");
  write(seed / "Codepage Table" / "PC437.CP", std::string("\x00\x01\xff", 3));
  write(seed / "testpage" / "rec1.p", "page");
  fs::create_directories(seed / "empty folder");
  return seed;
}

// Every file under a folder, relative to it, sorted.
std::vector<std::string> Files(const fs::path& folder) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files.push_back(entry.path().lexically_relative(folder).generic_string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST_F(DataRootTest, PrepareSeedsANewRootWhole) {
  const fs::path seed = MakeSeed(dir_ / "seed");
  const std::vector<std::string> shipped = {"Codepage Table/PC437.CP", "Codepage Table/model_name", "testpage/rec1.p",
                                            "user_setting"};
  // A root that does not exist, and one that is an empty folder.
  fs::create_directories(dir_ / "empty");
  for (const fs::path& where : {dir_ / "deep" / "root", dir_ / "empty"}) {
    SCOPED_TRACE(where.string());
    const DataRoot root(where);
    EXPECT_TRUE(root.IsNew());
    std::string error;
    ASSERT_TRUE(root.Prepare(seed, &error)) << error;
    EXPECT_FALSE(root.IsNew());
    EXPECT_EQ(Files(root.Path()), shipped);
    EXPECT_EQ(Read(root.Path() / "Codepage Table" / "PC437.CP"), std::string("\x00\x01\xff", 3));
    EXPECT_TRUE(fs::is_directory(root.Path() / "empty folder"));
    // Nothing is left beside the root or in it.
    for (const auto& entry : fs::directory_iterator(where.parent_path()))
      EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
  }
}

// A root that exists is never seeded again: what the user deleted or changed
// stays as they left it.
TEST_F(DataRootTest, PrepareLeavesAnExistingRootAsItStands) {
  const fs::path seed = MakeSeed(dir_ / "seed");
  const DataRoot root(dir_ / "root");
  std::string error;
  ASSERT_TRUE(root.Prepare(seed, &error)) << error;
  fs::remove(root.Path() / "testpage" / "rec1.p");
  Write(root.Path() / "user_setting", "the user's own settings");
  Write(seed / "testpage" / "rec2.p", "a later version's page");
  ASSERT_TRUE(root.Prepare(seed, &error)) << error;
  EXPECT_FALSE(fs::exists(root.Path() / "testpage" / "rec1.p")) << "a deleted file stays deleted";
  EXPECT_FALSE(fs::exists(root.Path() / "testpage" / "rec2.p")) << "new shipped files wait for AddMissing";
  EXPECT_EQ(Read(root.Path() / "user_setting"), "the user's own settings");
}

TEST_F(DataRootTest, AddMissingAddsOnlyWhatTheRootLacksAndListsIt) {
  const fs::path seed = MakeSeed(dir_ / "seed");
  const DataRoot root(dir_ / "root");
  Write(root.Path() / "user_setting", "the user's own settings");
  Write(root.Path() / "Codepage Table" / "model_name", "edited");
  std::vector<fs::path> added;
  std::string error;
  ASSERT_TRUE(root.AddMissing(seed, &added, &error)) << error;
  std::vector<std::string> names;
  for (const fs::path& p : added) names.push_back(p.generic_string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Codepage Table/PC437.CP", "testpage/rec1.p"}));
  EXPECT_EQ(Read(root.Path() / "user_setting"), "the user's own settings");
  EXPECT_EQ(Read(root.Path() / "Codepage Table" / "model_name"), "edited");
  EXPECT_EQ(Read(root.Path() / "testpage" / "rec1.p"), "page");
  EXPECT_TRUE(fs::is_directory(root.Path() / "empty folder"));
  added.clear();
  ASSERT_TRUE(root.AddMissing(seed, &added, &error)) << error;
  EXPECT_TRUE(added.empty());
  for (const auto& entry : fs::recursive_directory_iterator(root.Path()))
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
}

#if !defined(_WIN32)  // file modes and the umask are the Linux build's
// The files and folders of a root get the permissions the umask gives, as
// any file a program creates: the shipped files' own modes (0644 as built)
// do not carry over, so a private umask keeps the programming key in
// kestrova.conf private.
class SeededModes : public DataRootTest, public ::testing::WithParamInterface<mode_t> {};

TEST_P(SeededModes, FollowTheUmask) {
  const mode_t mask = GetParam();
  const fs::path seed = MakeSeed(dir_ / "seed");
  Write(seed / "tools" / "shipped-program", "#!/bin/sh\n");
  for (const auto& entry : fs::recursive_directory_iterator(seed))
    ::chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
  ::chmod((seed / "tools" / "shipped-program").c_str(), 0755);
  const mode_t before = ::umask(mask);
  const DataRoot fresh(dir_ / "fresh");
  const DataRoot lacking(dir_ / "lacking");
  std::string error;
  const bool prepared = fresh.Prepare(seed, &error);
  std::vector<fs::path> added;
  const bool completed = lacking.AddMissing(seed, &added, &error);
  ::umask(before);
  ASSERT_TRUE(prepared && completed) << error;
  for (const DataRoot* root : {&fresh, &lacking}) {
    for (const auto& entry : fs::recursive_directory_iterator(root->Path())) {
      SCOPED_TRACE(entry.path().string());
      struct stat st {};
      ASSERT_EQ(::stat(entry.path().c_str(), &st), 0);
      const bool program = entry.path().filename() == "shipped-program";
      const mode_t asked = entry.is_directory() || program ? 0777 : 0666;
      EXPECT_EQ(st.st_mode & 07777, asked & ~mask);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Umasks, SeededModes, ::testing::Values(022, 077, 027, 002),
                         [](const auto& info) { return "umask0" + std::to_string(info.param / 64) +
                                                       std::to_string(info.param / 8 % 8) +
                                                       std::to_string(info.param % 8); });
#endif

TEST_F(DataRootTest, PrepareWithoutSeedCreatesTheRootAndFailuresNameThePath) {
  const DataRoot root(dir_ / "fresh");
  std::string error;
  ASSERT_TRUE(root.Prepare(dir_ / "no-such-seed", &error)) << error;
  EXPECT_TRUE(fs::is_directory(root.Path()));

  Write(dir_ / "blocker", "a file where the root should be");
  const DataRoot blocked(dir_ / "blocker" / "root");
  EXPECT_FALSE(blocked.Prepare({}, &error));
  EXPECT_NE(error.find((dir_ / "blocker" / "root").string()), std::string::npos) << error;

  const DataRoot plainFile(dir_ / "blocker");
  EXPECT_FALSE(plainFile.Prepare({}, &error));
  EXPECT_NE(error.find((dir_ / "blocker").string()), std::string::npos) << error;
}

TEST_F(DataRootTest, DefaultSeedFolder) {
  tovek::test::SetEnvironment("KESTROVA_SEED", (dir_ / "myseed").string());
  EXPECT_EQ(tovek::DefaultSeedFolder(), dir_ / "myseed");
  tovek::test::SetEnvironment("KESTROVA_SEED", "");
  // Test programs run from <build>/bin, so the build tree's seed is found.
  const char* bin = std::getenv("TOVEK_BIN");
  ASSERT_NE(bin, nullptr);
  EXPECT_EQ(fs::weakly_canonical(tovek::DefaultSeedFolder()),
            fs::weakly_canonical(fs::path(bin) / ".." / "share" / "kestrova"));
  EXPECT_TRUE(fs::is_directory(tovek::DefaultSeedFolder()));
}

}  // namespace
