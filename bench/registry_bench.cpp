// The registry file at size: tovek-reg run as a program on files of 1,000,
// 10,000 and 100,000 device keys (each with two values, as the tool writes
// them). Each call is held against what the same file costs at the least, in
// the same run:
//   - a query against a linear scan of the file (grep -c, a whole process);
//   - a set or an import against the scan plus one replacement of the file
//     (written whole beside it, flushed to the disk, renamed over it: what
//     keeps a crash from leaving half a file);
//   - the query's peak memory against the file's size.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/report.h"
#include "platform/base/replace_file.h"
#include "platform/testing/temp_folder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string Tool() {
  if (const char* bin = std::getenv("TOVEK_BIN"); bin && *bin) return std::string(bin) + "/tovek-reg";
  return (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" / "tovek-reg").string();
}

// The highest resident size a child reports is at least this process's at
// the time it started: the benchmark's own peak is cleared before each start.
void ClearOwnPeak() {
  const int fd = ::open("/proc/self/clear_refs", O_WRONLY);
  if (fd < 0) return;
  if (::write(fd, "5", 1) != 1) {
  }
  ::close(fd);
}

struct Run {
  double ms = -1;  // -1: it failed
  double peakMb = 0;
};

// Runs a program with its output thrown away: its wall time and peak resident size.
Run Spawn(const std::vector<std::string>& args) {
  std::vector<std::string> all = args;
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  ClearOwnPeak();
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  Run run;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      run.ms = std::chrono::duration<double, std::milli>(end - start).count();
      run.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  return run;
}

// The best of a few runs: one can be disturbed by anything else on the
// machine. before() runs ahead of each (untimed).
template <typename Before>
Run Best(int runs, const std::vector<std::string>& args, Before&& before) {
  Run best;
  for (int i = 0; i < runs; ++i) {
    before(i);
    const Run run = Spawn(args);
    if (run.ms < 0) return run;
    if (best.ms < 0 || run.ms < best.ms) best.ms = run.ms;
    best.peakMb = std::max(best.peakMb, run.peakMb);
  }
  return best;
}
Run Best(int runs, const std::vector<std::string>& args) {
  return Best(runs, args, [](int) {});
}

// The file written whole beside itself, flushed and renamed over a copy: the
// least that a change of the registry must do. Best of a few, in ms.
double Replacement(const std::string& file, int runs) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::string text = bytes.str();
  const std::string target = file + ".copy";
  double best = -1;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    std::string what;
    if (tovek::ReplaceFileContent(target, text, &what) != 0) {
      std::fprintf(stderr, "registry_bench: %s\n", what.c_str());
      return -1;
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (best < 0 || ms < best) best = ms;
  }
  fs::remove(target);
  return best;
}

const char* kParent = "HKEY_LOCAL_MACHINE\\SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter";

std::string Device(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "Device%05d", i);
  return std::string(kParent) + "\\" + name;
}

// A registry of `keys` device keys as tovek-reg writes it: every key on the
// way has a section of its own.
void WriteRegistry(const std::string& file, int keys) {
  std::ofstream out(file, std::ios::binary);
  out << "Windows Registry Editor Version 5.00\n\n";
  for (const char* key : {"HKEY_LOCAL_MACHINE\\SOFTWARE", "HKEY_LOCAL_MACHINE\\SOFTWARE\\OLEforRetail",
                          "HKEY_LOCAL_MACHINE\\SOFTWARE\\OLEforRetail\\ServiceOPOS", kParent})
    out << "[" << key << "]\n\n";
  for (int i = 0; i < keys; ++i)
    out << "[" << Device(i) << "]\n@=\"TOVEKPTR.POSPrinterSO\"\n\"Port\"=\"COM" << (i % 4 + 1) << "\"\n\n";
}

std::string Count(int n) {
  std::string digits = std::to_string(n);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<size_t>(at), ",");
  return digits;
}

}  // namespace

int main() {
  using tovek::bench::Print;
  tovek::test::TempFolder dir("registry-bench");
  const std::string tool = Tool();
  tovek::bench::PrintHeader("The registry file at size: one tovek-reg call (a whole process)");
  bool met = true;
  bool failed = false;
  auto check = [&](const Run& run, const std::string& what) {
    if (run.ms >= 0) return true;
    std::fprintf(stderr, "registry_bench: %s failed\n", what.c_str());
    failed = true;
    return false;
  };
  for (const int keys : {1000, 10000, 100000}) {
    const std::string file = (dir.Path() / ("registry-" + std::to_string(keys) + ".reg")).string();
    WriteRegistry(file, keys);
    const double fileMb = static_cast<double>(fs::file_size(file)) / (1024.0 * 1024.0);
    char size[64];
    std::snprintf(size, sizeof size, "%.2f MB file", fileMb);
    const int runs = keys >= 100000 ? 7 : 11;
    const std::string count = Count(keys);
    const std::string last = Device(keys - 1);

    const Run scan = Best(runs, {"grep", "-c", "Port", file});
    const double replace = Replacement(file, runs);
    if (!check(scan, "grep -c") || replace < 0) {
      failed = true;
      continue;
    }
    char limitNote[160];
    std::snprintf(limitNote, sizeof limitNote, "%s; scan %.2f ms, replacement %.2f ms", size, scan.ms, replace);

    const Run query = Best(runs, {tool, "--file", file, "query", last, "Port"});
    if (!check(query, "query")) continue;
    met &= Print({"query KEY VALUE, " + count + " keys", query.ms, scan.ms, "ms", 5.0, limitNote});

    const Run list = Best(runs, {tool, "--file", file, "query", kParent});
    if (!check(list, "query PARENT")) continue;
    met &= Print({"query PARENT (" + count + " subkeys listed)", list.ms, scan.ms, "ms", 0, size});

    // Each run changes the value, so that each writes the file.
    const Run set = Best(runs, {tool, "--file", file, "set", last, "Port", "COM9"}, [&](int i) {
      Spawn({tool, "--file", file, "set", last, "Port", i % 2 ? "COM7" : "COM8"});
    });
    if (!check(set, "set")) continue;
    met &= Print({"set KEY VALUE, " + count + " keys", set.ms, scan.ms + replace, "ms", 3.0, limitNote});

    const std::string target = (dir.Path() / "imported.reg").string();
    const Run import = Best(runs, {tool, "--file", target, "import", file}, [&](int) { fs::remove(target); });
    if (!check(import, "import")) continue;
    met &= Print({"import of " + count + " keys (empty registry)", import.ms, scan.ms + replace, "ms", 3.0, limitNote});

    if (keys == 100000) {
      met &= Print({"query KEY VALUE: peak memory, " + count + " keys", query.peakMb, fileMb, "MB", 2.0,
                    "against the file's size"});
      Print({"set KEY VALUE: peak memory, " + count + " keys", set.peakMb, fileMb, "MB", 0, "against the file's size"});
      Print({"import: peak memory, " + count + " keys", import.peakMb, fileMb, "MB", 0, "against the file's size"});
    }
  }
  if (failed) return 1;
  return met ? 0 : 1;
}
