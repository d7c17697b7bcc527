// One job on many network printers: 200 virtual printers listening on
// 127.0.0.1 in this process (taking bytes as they come), and the logo
// download of the sample logos to all of them with
// `kestrova-cli --printers FILE --jobs 200 logo download`.
//   - wall time of the whole run against the slowest of five single
//     downloads (`kestrova-cli logo download` to one printer) measured alone
//     in the same run (goal 1.5), and against the processor time all the
//     programs took, spread over the machine's cores (how busy it was);
//   - peak memory of kestrova-cli (the parent and its children, their
//     proportional set size sampled every 20 ms) per printer (goal 2 MB);
//   - the segments the printers read against whole segments (one per 1400
//     bytes and two more a printer).
// `--printers N` takes another count.
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/link_bench.h"
#include "bench/report.h"
#include "platform/process/child_process.h"
#include "platform/testing/temp_folder.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Processor time of the children this process has waited for (and theirs).
double ChildrenCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A process's memory in KB (0 once it has gone): its proportional set size
// (shared pages split among the processes that map them) and what it holds
// alone (private pages, clean and dirty).
struct Memory {
  long pss = 0;
  long own = 0;
};
Memory MemoryOf(int pid) {
  Memory m;
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(in, line)) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = line.substr(0, colon);
    const long kb = std::atol(line.c_str() + colon + 1);
    if (name == "Pss") m.pss = kb;
    if (name == "Private_Clean" || name == "Private_Dirty") m.own += kb;
  }
  return m;
}

// The processes whose parent is `parent`.
std::vector<int> ChildrenOf(int parent) {
  std::vector<int> children;
  DIR* proc = opendir("/proc");
  if (!proc) return children;
  while (dirent* e = readdir(proc)) {
    const int pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state = 0;
    int ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent) children.push_back(pid);
  }
  closedir(proc);
  return children;
}

struct Run {
  int status = -1;
  double seconds = 0;
  long peakPssKb = 0;
  long largestOwnKb = 0;  // of one child
  std::string output;
};

// Runs kestrova-cli with args; with `sample` its memory and its children's
// is sampled while it runs.
Run RunCli(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env,
           bool sample) {
  Run run;
  tovek::ChildSpec spec{{std::string(TOVEK_BIN_DIR) + "/kestrova-cli"}, env};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  tovek::ChildProcess child;
  const Clock::time_point start = Clock::now();
  if (auto started = child.Start(spec); !started) {
    run.output = started.error().Text();
    return run;
  }
  tovek::ChildProcess* one[] = {&child};
  Clock::time_point sampled{};
  std::optional<int> status;
  int pid = -1;
  while (!(status = child.Finished())) {
    tovek::WaitForChildren(one, 20);
    run.output += child.TakeOutput() + child.TakeErrors();
    if (sample && Clock::now() - sampled >= std::chrono::milliseconds(20)) {
      sampled = Clock::now();
      if (pid < 0) {
        for (int candidate : ChildrenOf(getpid())) pid = candidate;
      }
      if (pid > 0) {
        long total = MemoryOf(pid).pss;
        for (int c : ChildrenOf(pid)) {
          const Memory m = MemoryOf(c);
          total += m.pss;
          run.largestOwnKb = std::max(run.largestOwnKb, m.own);
        }
        run.peakPssKb = std::max(run.peakPssKb, total);
      }
    }
  }
  run.seconds = Seconds(Clock::now() - start);
  run.output += child.TakeOutput() + child.TakeErrors();
  run.status = *status;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  size_t count = 200;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--printers") == 0) count = static_cast<size_t>(std::max(1, std::atoi(argv[i + 1])));
  }
  tovek::test::TempFolder dir("printers-bench");
  // A new data root: the first run seeds it, with the sample logos listed.
  const std::string root = (dir.Path() / "root").string();

  std::vector<std::unique_ptr<tovek::bench::PacedPrinter>> printers;
  std::ostringstream file;
  for (size_t i = 0; i < count; ++i) {
    printers.push_back(std::make_unique<tovek::bench::PacedPrinter>(0, tovek::vprinter::PrinterSettings{}, true));
    if (!printers.back()->Ok()) {
      std::fprintf(stderr, "printers_bench: printer %zu: %s\n", i, printers.back()->Error().c_str());
      return 1;
    }
    file << "store-" << i + 1 << " " << printers.back()->DevicePath() << "\n";
  }
  const std::string list = (dir.Path() / "printers.txt").string();
  std::ofstream(list) << file.str();

  // The data root made and its sample logos listed, once, before anything is timed.
  if (const Run made = RunCli({"--root", root, "logo", "list"}, {}, false); made.status != 0) {
    std::fprintf(stderr, "printers_bench: the data root: %s\n", made.output.c_str());
    return 1;
  }
  // FS q 3, the three sample logos and the trailer.
  const size_t imageBytes = 3 + (4 + 48 * 96) + (4 + 25 * 80) + (4 + 8 * 64) + 3;

  // The slowest of a few downloads to one printer, each alone.
  double slowest = 0;
  for (size_t i = 0; i < std::min<size_t>(5, count); ++i) {
    const size_t before = printers[i]->Received();
    const Run single = RunCli({"--root", root, "--port", "COM1", "logo", "download"},
                              {{"TOVEK_COM1", printers[i]->DevicePath()}}, false);
    if (single.status != 0 || !printers[i]->WaitForBytes(before + imageBytes, 10000)) {
      std::fprintf(stderr, "printers_bench: a single download failed (%d): %s\n", single.status, single.output.c_str());
      return 1;
    }
    slowest = std::max(slowest, single.seconds);
  }

  std::vector<uint64_t> readsBefore, receivedBefore;
  for (const auto& p : printers) {
    readsBefore.push_back(p->Reads());
    receivedBefore.push_back(p->Received());
  }
  const double cpuBefore = ChildrenCpuSeconds();
  const Run all = RunCli({"--root", root, "--printers", list, "--jobs", std::to_string(count), "logo", "download"}, {},
                         true);
  const double cpu = ChildrenCpuSeconds() - cpuBefore;
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  const double largestChildMb = double(usage.ru_maxrss) / 1024.0;
  if (all.status != 0) {
    std::fprintf(stderr, "printers_bench: the run on %zu printers ended with %d:\n%s\n", count, all.status,
                 all.output.c_str());
    return 1;
  }
  uint64_t reads = 0, bound = 0;
  for (size_t i = 0; i < count; ++i) {
    if (!printers[i]->WaitForBytes(receivedBefore[i] + imageBytes, 10000)) {
      std::fprintf(stderr, "printers_bench: store-%zu did not get the whole image\n", i + 1);
      return 1;
    }
    reads += printers[i]->Reads() - readsBefore[i];
    bound += (imageBytes + 1399) / 1400 + 2;
  }

  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  char note[160];
  tovek::bench::PrintHeader("One job on many network printers (kestrova-cli --printers, TCP to 127.0.0.1)");
  bool met = true;
  std::snprintf(note, sizeof note, "%zu printers, --jobs %zu, %zu bytes each; limit: the slowest of 5 alone", count,
                count, imageBytes);
  met &= tovek::bench::Print({"logo download, wall time", all.seconds * 1000, slowest * 1000, "ms", 1.5, note});
  std::snprintf(note, sizeof note, "limit: the programs' processor time (%.2f s) over %u cores", cpu, cores);
  met &= tovek::bench::Print({"logo download, wall time against the machine", all.seconds * 1000,
                              cpu / cores * 1000, "ms", 0, note});
  met &= tovek::bench::Print({"kestrova-cli peak memory per printer", double(all.peakPssKb) / 1024.0 / double(count),
                              2.0, "MB", 1.0, "parent and children, proportional set size; limit: 2 MB"});
  met &= tovek::bench::Print({"a printer's program, memory of its own", double(all.largestOwnKb) / 1024.0, 2.0, "MB",
                              1.0, "the largest private pages of a child seen; limit: 2 MB"});
  met &= tovek::bench::Print({"kestrova-cli largest resident set", largestChildMb, 0, "MB", 0,
                              "the largest of the programs, shared libraries counted whole"});
  std::snprintf(note, sizeof note, "printers' reads; limit: 1 per 1400 bytes + 2, each printer");
  met &= tovek::bench::Print({"logo download, segments", double(reads), double(bound), "segments", 1.0, note});
  return met ? 0 : 1;
}
