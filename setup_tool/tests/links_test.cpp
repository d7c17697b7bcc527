// The files the jobs write in the data root, each standing as a symbolic link
// that leads out of the root: to a file of the user's, or to a name where
// nothing is yet. The job writes its file in the root and never through the
// link: the file the link led to keeps its bytes, the name it led to stays
// free, whether the job then succeeds or fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "setup_tool/fonts/code_page_table.h"
#include "setup_tool/fonts/compound_font.h"
#include "setup_tool/fonts/font_image.h"
#include "setup_tool/logos/logo_library.h"
#include "setup_tool/settings/settings_record.h"
#include "setup_tool/tests/job_fixture.h"

namespace kestrova::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

enum class LinkTo { UsersFile, NothingYet };

struct WrittenFile {
  const char* name;
  const char* toolPath;  // the file the job writes, as the tool names it
  std::function<JobResult(JobFixture&)> job;
};

void PrintTo(const WrittenFile& file, std::ostream* os) { *os << file.name; }

const WrittenFile kWrittenFiles[] = {
    {"user_setting", kUserSettingPath,
     [](JobFixture& f) {
       PrinterLink link = f.Link();
       SettingsRecord record;
       return DownloadSettings(link, f.root, record, SettingsPage{}, 1);
     }},
    {"user_setting_job_fails", kUserSettingPath,
     [](JobFixture& f) {
       // Nothing on COM5: the job fails after writing the file.
       ScopedEnv nothing("TOVEK_COM5", (f.dir.Path() / "no-printer").string());
       f.selection.SPort = 5;
       PrinterLink link = f.Link();
       SettingsRecord record;
       return DownloadSettings(link, f.root, record, SettingsPage{}, 1);
     }},
    {"compound_mirror", kMirrorFilePath,
     [](JobFixture& f) {
       PrinterLink link = f.Link();
       return DownloadCompoundFont(link, f.root, f.root.Resolve(kCodePageFolder).string() + "/ex_JISx0208.code");
     }},
    {"logo_list", kLogoListPath,
     [](JobFixture& f) {
       // A file of the user's is no logo list: an add refuses it until the
       // list is cleared. The clear and the add each replace the list whole.
       LogoLibrary library(f.root);
       if (JobResult cleared = ClearLogoList(library, f.ui); cleared.Failed()) return cleared;
       return AddLogoFile(library, f.root.Resolve("C:\\Kestrova\\logos\\kestrova_mark.bmp"), f.ui);
     }},
    {"code_page_table", kCodePageTablePath,
     [](JobFixture& f) {
       return WriteCodePageTable(f.root, DefaultCodePageTable()) ? Done() : Failure(FailureKind::File);
     }},
    {"font_build_copy", kBuildCopyPath,
     [](JobFixture& f) {
       return BuildFontImage(f.root, DefaultCodePageTable(), ReadModelName(f.root).value_or("")) ? Done()
                                                                                                 : Failure(FailureKind::File);
     }},
};

class LinksOutOfTheRoot : public JobFixture,
                          public ::testing::WithParamInterface<std::tuple<WrittenFile, LinkTo>> {};

TEST_P(LinksOutOfTheRoot, TheJobNeverWritesThroughTheLink) {
  const auto& [file, linkTo] = GetParam();
  const fs::path place = root.Resolve(file.toolPath);
  const fs::path outside = dir.Path() / "outside" / "the-users-file";
  const Bytes usersBytes = {'m', 'i', 'n', 'e', ',', ' ', 'n', 'o', 't', ' ', 't', 'h', 'e', ' ', 't', 'o', 'o', 'l',
                            '\'', 's'};
  fs::create_directories(outside.parent_path());
  if (linkTo == LinkTo::UsersFile) WriteBytes(outside, usersBytes);
  fs::remove(place);
  fs::create_symlink(outside, place);

  const JobResult result = file.job(*this);
  const bool expectedToFail = std::string(file.name).find("fails") != std::string::npos;
  EXPECT_EQ(result.Failed(), expectedToFail) << KindName(result.kind) << ": " << result.text;

  if (linkTo == LinkTo::UsersFile) {
    EXPECT_EQ(ReadBytes(outside), usersBytes);
  } else {
    EXPECT_FALSE(fs::exists(fs::symlink_status(outside))) << "the job created the link's target";
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(outside.parent_path()), fs::directory_iterator()),
            linkTo == LinkTo::UsersFile ? 1 : 0);
  // The job's own file stands in the root in place of the link.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(place))) << place;
}

INSTANTIATE_TEST_SUITE_P(Files, LinksOutOfTheRoot,
                         ::testing::Combine(::testing::ValuesIn(kWrittenFiles),
                                            ::testing::Values(LinkTo::UsersFile, LinkTo::NothingYet)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == LinkTo::UsersFile ? "_toAUsersFile" : "_toNothingYet");
                         });

}  // namespace
}  // namespace kestrova::test
