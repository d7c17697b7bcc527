// The fault matrix of the settings download, every test page and the
// printer's own test page, on the serial and the parallel link.
#include "setup_tool/tests/fault_matrix.h"

#include "setup_tool/settings/settings_record.h"
#include "setup_tool/settings/test_pages.h"

namespace kestrova::test {
namespace {

JobResult DownloadStoredSettings(PrinterLink& link, const tovek::DataRoot& root) {
  SettingsRecord record;
  LoadedSettings loaded;
  if (JobResult r = LoadSettings(root, record, link.Ui(), &loaded); r.Failed()) return r;
  return DownloadSettings(link, root, record, loaded.page, kNewBaudStartIndex);
}

// The size of a shipped test page ("C:\Kestrova\testpage\rec1.p").
size_t PageSize(const TestPageButton& button) {
  const std::string_view name = button.file.substr(button.file.rfind('\\') + 1);
  const size_t size = ReadBytes(SeedFolder() / "testpage" / std::string(name)).size();
  EXPECT_GT(size, 0u) << name;
  return size;
}

std::vector<SerialJob> SerialJobs() {
  std::vector<SerialJob> jobs;
  // FS C6, the key, two flash3 bytes, record bytes 1..13: 14 answers, 27 bytes.
  jobs.push_back({"settingsDownload", 14, 27, {kDownloadFinishText}, {"user_setting"}, nullptr, DownloadStoredSettings,
                  nullptr});
  for (const TestPageButton& button : kTestPageButtons) {
    const std::string file(button.file);
    jobs.push_back({std::string(button.name), 0, PageSize(button), {}, {}, nullptr,
                    [file](PrinterLink& link, const tovek::DataRoot& root) { return SendTestPageFile(link, root, file); },
                    nullptr});
  }
  jobs.push_back({"selftest", 0, 2, {}, {}, nullptr,
                  [](PrinterLink& link, const tovek::DataRoot&) { return SendSelfTestPage(link); }, nullptr});
  return jobs;
}

std::vector<ParallelJob> ParallelJobs() {
  std::vector<ParallelJob> jobs;
  for (const TestPageButton& button : kTestPageButtons) {
    const std::string file(button.file);
    jobs.push_back({std::string(button.name), PageSize(button), {}, nullptr,
                    [file](PrinterLink& link, const tovek::DataRoot& root) { return SendTestPageFile(link, root, file); },
                    nullptr});
  }
  // "Test Page" does nothing on the parallel link, whatever the printer.
  jobs.push_back({"selftest", 0, {}, nullptr,
                  [](PrinterLink& link, const tovek::DataRoot&) { return SendSelfTestPage(link); },
                  [](const ParallelJob&, ParallelFault) { return Outcome{{FailureKind::NothingDone}, "", kSlackMs}; }});
  return jobs;
}

const std::vector<SerialJob> kSerialJobs = SerialJobs();
const std::vector<ParallelJob> kParallelJobs = ParallelJobs();

INSTANTIATE_TEST_SUITE_P(SetupTool, SerialFaultMatrix, ::testing::ValuesIn(SerialRows(kSerialJobs)), SerialRowName);
INSTANTIATE_TEST_SUITE_P(SetupTool, ParallelFaultMatrix, ::testing::ValuesIn(ParallelRows(kParallelJobs)),
                         ParallelRowName);

}  // namespace
}  // namespace kestrova::test
