// The logo jobs' rows of the fault matrix: the download of the sample logos
// over the serial and the parallel link, and the prints ("All" and
// "Select :") over the serial port. None waits for an answer, so a silent or
// wrong printer still ends with "Transmit Done!!"; a dropped, held or missing
// line ends with the link's message, the port closed, Logo_Path untouched.
#include "setup_tool/logos/logo_transfer.h"
#include "setup_tool/logos/sample_logos.h"
#include "setup_tool/tests/fault_matrix.h"

namespace kestrova::test {
namespace {

// FS q 3, blocks of 384 x 96, 200 x 80 and 64 x 64 dots.
constexpr size_t kSampleImage = (4 + 48 * 96) + (4 + 25 * 80) + (4 + 8 * 64);

// Lists the data root's sample logos, as a new root does.
void ListSamples(const tovek::DataRoot& root) {
  LogoLibrary library(root);
  RecordingUi ui;
  ASSERT_TRUE(AddSampleLogos(library, ui).Ok()) << ::testing::PrintToString(ui.Texts());
}

// A job on the library as the window loads it.
template <class Job>
std::function<JobResult(PrinterLink&, const tovek::DataRoot&)> OnLibrary(Job job) {
  return [job](PrinterLink& link, const tovek::DataRoot& root) {
    LogoLibrary library(root);
    if (JobResult loaded = LoadLogoList(library, link.Ui()); loaded.Failed()) return loaded;
    return job(link, library);
  };
}

const std::vector<SerialJob> kSerialJobs = {
    {"logoDownload", 0, 3 + kSampleImage + 3, {kTransmitDoneText}, {}, ListSamples,
     OnLibrary([](PrinterLink& link, LogoLibrary& library) { return DownloadLogos(link, library); }), nullptr},
    {"logoPrintAll", 0, 3 * 8, {}, {}, ListSamples,
     OnLibrary([](PrinterLink& link, LogoLibrary& library) {
       return PrintLogos(link, library, LogoPrintChoice::All, {});
     }),
     nullptr},
    {"logoPrintSelect", 0, 8, {}, {}, ListSamples,
     OnLibrary([](PrinterLink& link, LogoLibrary& library) {
       return PrintLogos(link, library, LogoPrintChoice::Select, "2");
     }),
     nullptr},
};

const std::vector<ParallelJob> kParallelJobs = {
    {"logoDownload", 3 + kSampleImage, {}, ListSamples,
     OnLibrary([](PrinterLink& link, LogoLibrary& library) { return DownloadLogos(link, library); }), nullptr,
     {kTransmitDoneText}},
};

INSTANTIATE_TEST_SUITE_P(Logos, SerialFaultMatrix, ::testing::ValuesIn(SerialRows(kSerialJobs)), SerialRowName);
INSTANTIATE_TEST_SUITE_P(Logos, ParallelFaultMatrix, ::testing::ValuesIn(ParallelRows(kParallelJobs)),
                         ParallelRowName);

}  // namespace
}  // namespace kestrova::test
