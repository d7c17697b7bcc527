// The setup tool's serial jobs against a virtual printer paced at a UART's
// rate (9600, 19200 and 115200 baud), on the real clock:
//   - delivery: from the click to the printer having taken the last byte (its
//     own record), against the line time of the bytes on the line (10 bits a
//     byte, both ways for the answered steps) plus the tool's fixed waits
//     (RS_ACK sleeps 1 ms before it first looks for an answer); the tool's own
//     elapsed time is in the note;
//   - CPU time per byte of the tool (its thread) and of the virtual printer
//     (the rest of the process, per byte on the line both ways), against a
//     bare loop of one-byte writes to the same line in the same run; for the
//     settings download also the tool's CPU on the line alone: the job less
//     the same job with no port chosen (which does its file work, the
//     user_setting file replaced and flushed twice, and stops at the port),
//     both in the same run.
// Every job here sends byte by byte: goal 1.10 for delivery, 2 for CPU. Each
// figure is the median of three runs (a job of more than 2 s of line time
// runs once, the settings download nine times; `--runs N` sets the count for
// every job).
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>

#include "bench/link_bench.h"
#include "bench/quiet_ui.h"
#include "bench/report.h"
#include "platform/dataroot/data_root.h"
#include "platform/testing/temp_folder.h"
#include "setup_tool/settings/settings_record.h"
#include "setup_tool/settings/test_pages.h"

namespace {

using namespace kestrova;

using tovek::bench::QuietUi;

double CpuUs(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

using tovek::bench::PacedPrinter;

struct Measured {
  bool ok = false;
  std::string why;
  double noPortCpuUs = 0;  // the same job with no port chosen
  double deliveryMs = 0;  // click to the printer's last byte
  double toolMs = 0;      // click to the job's end
  double toolCpuUs = 0;   // the job's thread
  double printerCpuUs = 0;  // the rest of the process while the bytes came in
};

// The job, then until the printer has taken `bytes` more bytes.
Measured RunJob(PacedPrinter& printer, uint32_t baud, size_t bytes,
                const std::function<JobResult(PrinterLink&)>& job) {
  Measured m;
  MSComm comm;
  LinkSelection selection;
  selection.SPort = 1;  // COM1, mapped to the printer
  selection.lineSettings = {baud};
  QuietUi ui;
  PrinterLink link(comm, selection, ui);
  const size_t before = printer.Received();
  const double processStart = CpuUs(CLOCK_PROCESS_CPUTIME_ID);
  const double threadStart = CpuUs(CLOCK_THREAD_CPUTIME_ID);
  const int64_t startUs = tovek::bench::MonotonicMicros();
  const auto start = std::chrono::steady_clock::now();
  const JobResult result = job(link);
  m.toolMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  m.toolCpuUs = CpuUs(CLOCK_THREAD_CPUTIME_ID) - threadStart;
  // Waiting here costs this thread nearly nothing; what it does cost is not
  // the printer's.
  const double waitStart = CpuUs(CLOCK_THREAD_CPUTIME_ID);
  const int64_t takenUs = printer.TakenAt(before + bytes);
  const double waitCpu = CpuUs(CLOCK_THREAD_CPUTIME_ID) - waitStart;
  m.printerCpuUs = CpuUs(CLOCK_PROCESS_CPUTIME_ID) - processStart - m.toolCpuUs - waitCpu;
  if (!result.Ok()) {
    m.why = std::string(KindName(result.kind)) + ": " + result.text;
    return m;
  }
  if (takenUs < 0) {
    m.why = "the printer did not take every byte";
    return m;
  }
  m.deliveryMs = double(takenUs - startUs) / 1000.0;
  m.ok = true;
  return m;
}

// The settings download's answered bytes: the entry's last byte, the two
// flash3 bytes and record bytes 1 to 11.
std::vector<bool> SettingsAnswers() {
  constexpr size_t kEntry = 2 + escpos::kProgrammingKeyLength;
  std::vector<bool> answered(kEntry + escpos::kFlash3Length + escpos::kSettingsBytes, false);
  answered[kEntry - 1] = true;
  for (size_t i = 0; i < escpos::kFlash3Length + escpos::kLastAnsweredSettingsByte; ++i) answered[kEntry + i] = true;
  return answered;
}

// The job's thread CPU with no port chosen: its file work, up to the port.
double NoPortCpuUs(const std::function<JobResult(PrinterLink&)>& job) {
  MSComm comm;
  LinkSelection selection;
  selection.SPort = 0;
  QuietUi ui;
  PrinterLink link(comm, selection, ui);
  const double start = CpuUs(CLOCK_THREAD_CPUTIME_ID);
  const JobResult result = job(link);
  const double cpu = CpuUs(CLOCK_THREAD_CPUTIME_ID) - start;
  return result.kind == FailureKind::NoPort ? cpu : -1;
}

// The bare loop: the job's own bytes as one-byte writes to the same line
// (opened blocking in raw mode and closed again, as the job opens and closes
// it), then until the printer has taken them. With `answered`, after each
// byte it names (by its index) the loop waits for the answer and reads it:
// the least an answered exchange takes.
Measured BareLoop(PacedPrinter& printer, const std::vector<uint8_t>& bytes, const std::vector<bool>& answered = {}) {
  Measured m;
  const size_t before = printer.Received();
  const double processStart = CpuUs(CLOCK_PROCESS_CPUTIME_ID);
  const double threadStart = CpuUs(CLOCK_THREAD_CPUTIME_ID);
  const int64_t startUs = tovek::bench::MonotonicMicros();
  const int fd = ::open(printer.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    m.why = "cannot open " + printer.DevicePath();
    return m;
  }
  termios tio{};
  tcgetattr(fd, &tio);
  cfmakeraw(&tio);
  tcsetattr(fd, TCSANOW, &tio);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (::write(fd, &bytes[i], 1) != 1) {
      m.why = "write failed";
      break;
    }
    if (i < answered.size() && answered[i]) {
      pollfd p{fd, POLLIN, 0};
      uint8_t answer = 0;
      if (::poll(&p, 1, 10000) != 1 || ::read(fd, &answer, 1) != 1) {
        m.why = "no answer";
        break;
      }
    }
  }
  ::close(fd);
  m.toolCpuUs = CpuUs(CLOCK_THREAD_CPUTIME_ID) - threadStart;
  const double waitStart = CpuUs(CLOCK_THREAD_CPUTIME_ID);
  const int64_t takenUs = printer.TakenAt(before + bytes.size());
  const double waitCpu = CpuUs(CLOCK_THREAD_CPUTIME_ID) - waitStart;
  m.printerCpuUs = CpuUs(CLOCK_PROCESS_CPUTIME_ID) - processStart - m.toolCpuUs - waitCpu;
  m.ok = takenUs >= 0 && m.why.empty();
  if (m.ok) m.deliveryMs = double(takenUs - startUs) / 1000.0;
  return m;
}

struct Job {
  std::string name;
  size_t sent;     // bytes the tool sends
  int answers;     // answered steps (one byte back, 1 ms of RS_ACK's first sleep)
  std::function<JobResult(PrinterLink&, const tovek::DataRoot&)> run;
  // So few bytes that opening the port weighs like their line time: the
  // delivery is held against the bare loop (the port opened and the same
  // bytes written, measured in the same run), the line time only reported.
  bool tiny = false;
  // Its file work outweighs its bytes: the whole job's CPU is reported, the
  // CPU on the line (less the job with no port) held against the bare loop
  // of its exchange, which waits for the answers where the job does: after
  // the bytes `answered` names.
  bool fileWork = false;
  std::vector<bool> answered;
};

// Runs of each job; a job whose bytes take longer than this on the line runs
// once (its figure hardly varies, and it would make the table slow).
constexpr int kRuns = 3;
constexpr double kLongJobMs = 2000;

double MedianOf(std::vector<Measured> runs, double Measured::*field) {
  std::sort(runs.begin(), runs.end(), [&](const Measured& a, const Measured& b) { return a.*field < b.*field; });
  return runs[runs.size() / 2].*field;
}

// Each figure's median over the runs.
Measured Median(const std::vector<Measured>& runs) {
  Measured m = runs.front();
  for (double Measured::*field :
       {&Measured::deliveryMs, &Measured::toolMs, &Measured::toolCpuUs, &Measured::printerCpuUs,
        &Measured::noPortCpuUs}) {
    m.*field = MedianOf(runs, field);
  }
  return m;
}

std::string Fixed(double v, int digits = 1) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", digits, v);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"The setup tool's serial jobs against a paced virtual printer"};
  int runs = 0;
  app.add_option("--runs", runs, "runs of every job, the median counted (default: 3, long jobs once)")
      ->check(CLI::Range(1, 99));
  CLI11_PARSE(app, argc, argv);
  tovek::test::TempFolder dir("setup-jobs-bench");
  tovek::DataRoot root(dir.Path() / "root");
  std::string error;
  if (!root.Prepare(tovek::DefaultSeedFolder(), &error)) {
    std::fprintf(stderr, "setup_jobs_bench: %s\n", error.c_str());
    return 1;
  }
  std::vector<Job> jobs;
  jobs.push_back({"settings download", 27, 14, [](PrinterLink& link, const tovek::DataRoot& r) {
                    SettingsRecord record;
                    LoadedSettings loaded;
                    if (JobResult j = LoadSettings(r, record, link.Ui(), &loaded); j.Failed()) return j;
                    return DownloadSettings(link, r, record, loaded.page, kNewBaudStartIndex);
                  },
                  false, true, SettingsAnswers()});
  for (const TestPageButton& b : kTestPageButtons) {
    const std::string file(b.file);
    const size_t size = std::filesystem::file_size(root.Resolve(file));
    jobs.push_back({"test page " + std::string(b.name), size, 0,
                    [file](PrinterLink& link, const tovek::DataRoot& r) { return SendTestPageFile(link, r, file); },
                    false, false, {}});
  }
  jobs.push_back({"printer's test page", 2, 0,
                  [](PrinterLink& link, const tovek::DataRoot&) { return SendSelfTestPage(link); }, true, false, {}});

  bool met = true;
  for (uint32_t baud : {9600u, 19200u, 115200u}) {
    PacedPrinter printer(baud);
    printer.MapComPort(1);
    if (!printer.Ok()) {
      std::fprintf(stderr, "setup_jobs_bench: %s\n", printer.Error().c_str());
      return 1;
    }
    const double byteMs = 10.0 * 1000.0 / baud;
    tovek::bench::PrintHeader(("Setup tool jobs at " + std::to_string(baud) + " baud").c_str());
    for (const Job& job : jobs) {
      // The median of a few runs, each job run followed by its bare loop.
      std::vector<Measured> done, bares, exchanges;
      const double lineMs = double(job.sent + size_t(job.answers)) * byteMs;
      // A job whose CPU on the line is a difference of two runs' figures runs
      // more often: the least of each is what it needs at the least.
      const int count = runs > 0 ? runs : lineMs > kLongJobMs ? 1 : job.fileWork ? 3 * kRuns : kRuns;
      for (int r = 0; r < count; ++r) {
        const size_t before = printer.Received();
        done.push_back(RunJob(printer, baud, job.sent, [&](PrinterLink& link) { return job.run(link, root); }));
        const std::vector<uint8_t> taken = printer.TakenFrom(before);
        bares.push_back(BareLoop(printer, taken));
        if (job.fileWork) {
          exchanges.push_back(BareLoop(printer, taken, job.answered));
          done.back().noPortCpuUs = NoPortCpuUs([&](PrinterLink& link) { return job.run(link, root); });
          if (done.back().noPortCpuUs < 0) done.back() = {false, "the job with no port did not stop at the port"};
        }
      }
      const auto failed = [](const Measured& x) { return !x.ok; };
      if (auto bad = std::find_if(done.begin(), done.end(), failed); bad != done.end()) {
        std::fprintf(stderr, "setup_jobs_bench: %s at %u: %s\n", job.name.c_str(), baud, bad->why.c_str());
        met = false;
        continue;
      }
      if (auto bad = std::find_if(bares.begin(), bares.end(), failed); bad != bares.end()) {
        std::fprintf(stderr, "setup_jobs_bench: %s at %u, bare loop: %s\n", job.name.c_str(), baud, bad->why.c_str());
        met = false;
        continue;
      }
      if (auto bad = std::find_if(exchanges.begin(), exchanges.end(), failed); bad != exchanges.end()) {
        std::fprintf(stderr, "setup_jobs_bench: %s at %u, bare exchange: %s\n", job.name.c_str(), baud, bad->why.c_str());
        met = false;
        continue;
      }
      const Measured m = Median(done);
      const Measured bare = Median(bares);
      const double fixedMs = job.answers * 1.0;
      met &= tovek::bench::Print({job.name + " " + std::to_string(baud) + " delivery", m.deliveryMs,
                                  lineMs + fixedMs, "ms", job.tiny ? 0 : 1.10,
                                  std::to_string(job.sent) + " bytes, " + std::to_string(job.answers) +
                                      " answers; tool's own time " + Fixed(m.toolMs) + " ms; bare loop " +
                                      Fixed(bare.deliveryMs, 3) + " ms"});
      if (job.tiny) {
        met &= tovek::bench::Print({job.name + " " + std::to_string(baud) + " vs bare loop", m.deliveryMs,
                                    bare.deliveryMs, "ms", 1.10,
                                    "limit: line time " + Fixed(lineMs, 3) +
                                        " ms + opening the port, as the bare loop takes them in the same run"});
      }
      met &= tovek::bench::Print({job.name + " " + std::to_string(baud) + " tool CPU", m.toolCpuUs / double(job.sent),
                                  bare.toolCpuUs / double(job.sent), "us/byte", job.fileWork ? 0 : 2.0,
                                  job.fileWork ? "the whole job, with its file work of " + Fixed(m.noPortCpuUs, 0) +
                                                     " us; reported"
                                               : std::string("against one-byte writes of the same bytes")});
      if (job.fileWork) {
        // The least of the runs: the processor time each needs at the least.
        auto least = [](const std::vector<Measured>& runs, double Measured::*field) {
          double v = runs.front().*field;
          for (const Measured& r : runs) v = std::min(v, r.*field);
          return v;
        };
        const double onLine = least(done, &Measured::toolCpuUs) - least(done, &Measured::noPortCpuUs);
        met &= tovek::bench::Print({job.name + " " + std::to_string(baud) + " tool CPU on the line", onLine / double(job.sent),
                                    least(exchanges, &Measured::toolCpuUs) / double(job.sent), "us/byte", 2.0,
                                    "the job less the same job with no port chosen, against the bare loop of the same "
                                    "bytes waiting for the same " + std::to_string(job.answers) + " answers"});
      }
      // The printer takes the job's bytes and sends its answers: per byte on
      // the line both ways, against the bare loop's bytes (no answers).
      const size_t lineBytes = job.sent + size_t(job.answers);
      met &= tovek::bench::Print({job.name + " " + std::to_string(baud) + " printer CPU",
                                  m.printerCpuUs / double(lineBytes), bare.printerCpuUs / double(job.sent), "us/byte",
                                  2.0, "the virtual printer per byte on the line, both ways, against the bare loop's"});
    }
  }
  return met ? 0 : 1;
}
