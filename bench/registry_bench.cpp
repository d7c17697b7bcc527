// The registry file at size: tovek-reg run as a program on a file whose key
// holds 5,000 and 50,000 subkeys (each with two values): the last subkey's
// value looked up, the big key listed whole, the value changed. The time of a
// query is held against the 0.3 s a technician's command may take.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/report.h"
#include "platform/testing/temp_folder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string Tool() {
  if (const char* bin = std::getenv("TOVEK_BIN"); bin && *bin) return std::string(bin) + "/tovek-reg";
  return (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" / "tovek-reg").string();
}

// Runs tovek-reg with its output thrown away; the wall time in ms, or -1 when it failed.
double TimedRun(const std::vector<std::string>& args) {
  std::vector<std::string> all = {Tool()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const auto end = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double, std::milli>(end - start).count();
}

// The best of three runs: one run can be disturbed by anything else on the machine.
double BestOf3(const std::vector<std::string>& args) {
  double best = -1;
  for (int i = 0; i < 3; ++i) {
    const double ms = TimedRun(args);
    if (ms < 0) return -1;
    if (best < 0 || ms < best) best = ms;
  }
  return best;
}

const char* kParent = "HKEY_LOCAL_MACHINE\\SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter";

void WriteRegistry(const std::string& file, int keys) {
  std::ofstream out(file, std::ios::binary);
  out << "Windows Registry Editor Version 5.00\n\n";
  char name[32];
  for (int i = 0; i < keys; ++i) {
    std::snprintf(name, sizeof name, "Device%05d", i);
    out << "[" << kParent << "\\" << name << "]\n"
        << "@=\"TOVEKPTR.POSPrinterSO\"\n\"Port\"=\"COM" << (i % 4 + 1) << "\"\n\n";
  }
}

}  // namespace

int main() {
  using tovek::bench::Print;
  tovek::test::TempFolder dir("registry-bench");
  tovek::bench::PrintHeader("The registry file at size: one tovek-reg call (a whole process)");
  bool met = true;
  for (const int keys : {5000, 50000}) {
    const std::string file = (dir.Path() / ("registry-" + std::to_string(keys) + ".reg")).string();
    WriteRegistry(file, keys);
    char last[160];
    std::snprintf(last, sizeof last, "%s\\Device%05d", kParent, keys - 1);
    const std::string count = std::to_string(keys);
    const std::string size = std::to_string(fs::file_size(file) / 1024) + " KB file";
    struct Call {
      std::string name;
      std::vector<std::string> args;
      double goal;  // a query is held to the 0.3 s; a change (written and flushed whole) is reported
    };
    const Call calls[] = {
        {"tovek-reg query KEY VALUE, " + count + " siblings", {"--file", file, "query", last, "Port"}, 1.0},
        {"tovek-reg query PARENT (all listed), " + count, {"--file", file, "query", kParent}, 1.0},
        {"tovek-reg set KEY VALUE, " + count + " siblings", {"--file", file, "set", last, "Port", "COM2"}, 0},
    };
    for (const Call& call : calls) {
      const double ms = BestOf3(call.args);
      if (ms < 0) {
        std::fprintf(stderr, "registry_bench: %s failed\n", call.name.c_str());
        return 1;
      }
      met &= Print({call.name, ms, 300, "ms", call.goal, size});
    }
  }
  return met ? 0 : 1;
}
