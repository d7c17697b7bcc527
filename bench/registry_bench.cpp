// The registry file at size: tovek-reg run as a program on files of 1,000,
// 10,000 and 100,000 device keys (each with two values, as the tool writes
// them). Each call is held against what the same file costs at the least, in
// the same run:
//   - a query against a linear scan of the file for the key's name (grep -c,
//     a whole process; its output goes to a file, since grep that writes to
//     /dev/null stops at the first match and never reads the rest);
//   - a set or an import against the scan plus one replacement of the file
//     (written whole beside it, flushed to the disk, renamed over it: what
//     keeps a crash from leaving half a file);
//   - the query's peak memory against the file's size.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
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

// Runs a program with its output to `out`: its wall time and peak resident
// size. `env` is the environment it gets.
Run Spawn(const std::vector<std::string>& args, const std::string& out, char** env) {
  std::vector<std::string> all = args;
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ClearOwnPeak();
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  Run run;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env) == 0) {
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

// One of the programs measured: the best time of its runs and its highest peak.
struct Measure {
  explicit Measure(std::vector<std::string> what, std::string to = "/dev/null", char** with = environ)
      : args(std::move(what)), out(std::move(to)), env(with) {}
  std::vector<std::string> args;
  std::string out;
  char** env;
  std::function<void(int round)> before;  // untimed, ahead of each run
  Run best;
  bool failed = false;

  void Once(int round) {
    if (failed) return;
    if (before) before(round);
    const Run run = Spawn(args, out, env);
    if (run.ms < 0) {
      failed = true;
      return;
    }
    if (best.ms < 0 || run.ms < best.ms) best.ms = run.ms;
    best.peakMb = std::max(best.peakMb, run.peakMb);
  }
};

// The file written whole beside itself, flushed and renamed over a copy: the
// least that a change of the registry must do. In ms, or -1.
double Replacement(const std::string& text, const std::string& target) {
  const auto start = std::chrono::steady_clock::now();
  std::string what;
  if (tovek::ReplaceFileContent(target, text, &what) != 0) {
    std::fprintf(stderr, "registry_bench: %s\n", what.c_str());
    return -1;
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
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
  // grep in the C locale: the plainest byte scan it does.
  std::vector<std::string> cEnvText = {"LC_ALL=C"};
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "LC_ALL=", 7) != 0) cEnvText.emplace_back(*e);
  std::vector<char*> cEnv;
  for (std::string& e : cEnvText) cEnv.push_back(e.data());
  cEnv.push_back(nullptr);

  tovek::bench::PrintHeader("The registry file at size: one tovek-reg call (a whole process)");
  bool met = true;
  bool failed = false;
  for (const int keys : {1000, 10000, 100000}) {
    const std::string file = (dir.Path() / ("registry-" + std::to_string(keys) + ".reg")).string();
    WriteRegistry(file, keys);
    const double fileMb = static_cast<double>(fs::file_size(file)) / (1024.0 * 1024.0);
    char size[64];
    std::snprintf(size, sizeof size, "%.2f MB file", fileMb);
    const std::string count = Count(keys);
    const std::string last = Device(keys - 1);
    const std::string target = (dir.Path() / "imported.reg").string();

    Measure scan({"grep", "-c", "-F", last.substr(last.rfind('\\') + 1), file}, (dir.Path() / "grep.out").string(),
                 cEnv.data());
    Measure query({tool, "--file", file, "query", last, "Port"});
    Measure list({tool, "--file", file, "query", kParent});
    // Each run changes the value, so that each writes the file.
    Measure set({tool, "--file", file, "set", last, "Port", "COM9"});
    set.before = [&](int) { Spawn({tool, "--file", file, "set", last, "Port", "COM8"}, "/dev/null", environ); };
    Measure import({tool, "--file", target, "import", file});
    import.before = [&](int) { fs::remove(target); };

    // Round after round, each program once a round: whatever else the
    // machine does weighs on the limits and the calls alike.
    std::string text;
    {
      std::ifstream in(file, std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      text = bytes.str();
    }
    const int rounds = keys >= 100000 ? 9 : 15;
    double replace = -1;
    for (int round = 0; round < rounds; ++round) {
      for (Measure* m : {&scan, &query, &list, &set, &import}) m->Once(round);
      const double ms = Replacement(text, file + ".copy");
      if (ms >= 0 && (replace < 0 || ms < replace)) replace = ms;
    }
    fs::remove(file + ".copy");
    // The peaks from runs of their own, the text no longer held here (a
    // program started from here counts this process's resident size as its own).
    text = std::string();
    text.shrink_to_fit();
    Measure queryPeak(query.args), setPeak(set.args), importPeak(import.args);
    setPeak.before = set.before;
    importPeak.before = import.before;
    for (Measure* m : {&queryPeak, &setPeak, &importPeak}) m->Once(0);
    bool ok = replace >= 0;
    for (const Measure* m : {&scan, &query, &list, &set, &import, &queryPeak, &setPeak, &importPeak}) {
      if (!m->failed) continue;
      std::fprintf(stderr, "registry_bench: %s failed\n", m->args[m->args[0] == tool ? 3 : 0].c_str());
      ok = false;
    }
    if (!ok) {
      failed = true;
      continue;
    }
    char limitNote[160];
    std::snprintf(limitNote, sizeof limitNote, "%s; scan %.2f ms, replacement %.2f ms", size, scan.best.ms, replace);
    const double changeLimit = scan.best.ms + replace;
    met &= Print({"query KEY VALUE, " + count + " keys", query.best.ms, scan.best.ms, "ms", 5.0, limitNote});
    Print({"query PARENT (" + count + " subkeys listed)", list.best.ms, scan.best.ms, "ms", 0, size});
    met &= Print({"set KEY VALUE, " + count + " keys", set.best.ms, changeLimit, "ms", 3.0, limitNote});
    met &= Print({"import of " + count + " keys (empty registry)", import.best.ms, changeLimit, "ms", 3.0, limitNote});
    if (keys == 100000) {
      met &= Print({"query KEY VALUE: peak memory, " + count + " keys", queryPeak.best.peakMb, fileMb, "MB", 2.0,
                    "against the file's size"});
      Print({"set KEY VALUE: peak memory, " + count + " keys", setPeak.best.peakMb, fileMb, "MB", 0,
             "against the file's size"});
      Print({"import: peak memory, " + count + " keys", importPeak.best.peakMb, fileMb, "MB", 0,
             "against the file's size"});
    }
  }
  if (failed) return 1;
  return met ? 0 : 1;
}
