// Shared pieces of the job tests: a recording JobUi, a temporary data root
// seeded from the build's shipped data, and file helpers.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
// What runs programs and lowers the process's rights is Linux's; the Windows
// build's tests of the jobs use the rest.
#if !defined(_WIN32)
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "escpos/download.h"
#include "platform/base/raw_file.h"
#include "platform/dataroot/data_root.h"
#include "platform/testing/status.h"
#include "platform/testing/temp_folder.h"
#include "setup_tool/shell/job_result.h"
#include "setup_tool/shell/job_ui.h"

namespace kestrova {
// The result of a job that stopped with a message box showing text.
inline JobResult Shown(FailureKind kind, std::string text) { return {kind, std::move(text), true}; }

// GoogleTest prints a result as {Kind, "text"} (", shown" when a box showed it).
inline void PrintTo(const JobResult& r, std::ostream* os) {
  *os << "{" << KindName(r.kind) << ", \"" << r.text << "\"" << (r.shown ? ", shown" : "") << "}";
}
inline void PrintTo(FailureKind kind, std::ostream* os) { *os << KindName(kind); }
}  // namespace kestrova

namespace kestrova::test {

struct ShownMessage {
  std::string text;
  std::string title;
  tovek::MessageButtons buttons;
};

// Records everything a job tells the person; confirmations get `answer`.
class RecordingUi : public JobUi {
 public:
  tovek::MessageResult answer = tovek::MessageResult::Ok;
  std::vector<ShownMessage> messages;
  std::vector<std::string> statusTexts;
  std::vector<int> progress;
  std::vector<std::string> events;  // "status visible 0", "progress visible 1", ...
  int processEvents = 0;
  std::function<void(const std::string&)> onStatus;

  tovek::MessageResult Message(const std::string& text, const std::string& title,
                               tovek::MessageButtons buttons) override {
    messages.push_back({text, title, buttons});
    return buttons == tovek::MessageButtons::Ok ? tovek::MessageResult::Ok : answer;
  }
  void ProcessEvents() override { ++processEvents; }
  void SetStatusText(const std::string& text) override {
    statusTexts.push_back(text);
    if (onStatus) onStatus(text);
  }
  void SetStatusVisible(bool visible) override { events.push_back("status visible " + std::to_string(visible)); }
  void SetProgress(int value) override { progress.push_back(value); }
  void SetProgressVisible(bool visible) override {
    events.push_back("progress visible " + std::to_string(visible));
  }
  // The texts of the Ok boxes, in order.
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const auto& m : messages)
      if (m.buttons == tovek::MessageButtons::Ok) out.push_back(m.text);
    return out;
  }
};

using tovek::test::TempFolder;

#if !defined(_WIN32)
// A run of a program of the build (TOVEK_BIN) through the shell: its exit
// code and everything it printed (standard output and error).
struct CliRun {
  int exitCode = -1;
  std::string output;
};

// Runs a shell command line; its exit code (-1 when it did not exit) and
// everything it printed.
inline CliRun RunCommand(const std::string& command) {
  CliRun run;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return run;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) run.output.append(buffer, n);
  const int status = pclose(p);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Runs `env kestrova-cli args` with standard input from /dev/null.
inline CliRun RunCli(const std::string& env, const std::string& args) {
  const std::string cli = std::string(std::getenv("TOVEK_BIN")) + "/kestrova-cli";
  return RunCommand(env + " " + cli + " " + args + " </dev/null 2>&1");
}

// The environment that loads the virtual printer as the parallel register
// layer's plugin, writing what it takes to `capture`, with extra
// configuration items ("off").
inline std::string ParallelPluginEnv(const std::filesystem::path& capture, const std::string& config = "") {
  return "TOVEK_PARPORT=plugin TOVEK_PARPORT_PLUGIN=" + std::string(std::getenv("TOVEK_LIB")) +
         "/libtovek_vprinter_parallel.so TOVEK_PARPORT_CONFIG='capture=" + capture.string() +
         (config.empty() ? "" : ";" + config) + "'";
}

class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) saved_ = old;
    setenv(name_.c_str(), value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (saved_) {
      setenv(name_.c_str(), saved_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

// While it lives, file permission bits hold for the calling thread also when
// the tests run as root (whose capabilities pass over them), so a file of
// mode 0444 cannot be written and one of mode 0000 cannot be read.
class ScopedFilePermissions {
 public:
  ScopedFilePermissions() {
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    if (syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    active_ = syscall(SYS_capset, &header_, lowered) == 0;
  }
  ~ScopedFilePermissions() {
    if (active_) syscall(SYS_capset, &header_, saved_);
  }
  ScopedFilePermissions(const ScopedFilePermissions&) = delete;
  ScopedFilePermissions& operator=(const ScopedFilePermissions&) = delete;

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
  bool active_ = false;
};

#endif  // !_WIN32

inline std::filesystem::path SeedFolder() { return KESTROVA_TEST_SEED_DIR; }

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) { return tovek::ReadFileBytes(path); }
inline void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The contents of every file under a folder, by relative path.
inline std::map<std::string, std::vector<uint8_t>> Snapshot(const std::filesystem::path& folder) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files[entry.path().lexically_relative(folder).generic_string()] = ReadBytes(entry.path());
  }
  return files;
}

// The files that differ between two snapshots (added, changed or removed).
inline std::set<std::string> Changed(const std::map<std::string, std::vector<uint8_t>>& before,
                                     const std::map<std::string, std::vector<uint8_t>>& after) {
  std::set<std::string> names;
  for (const auto& [name, bytes] : after) {
    auto it = before.find(name);
    if (it == before.end() || it->second != bytes) names.insert(name);
  }
  for (const auto& entry : before) {
    if (!after.count(entry.first)) names.insert(entry.first);
  }
  return names;
}

// The bytes of one settings download: FS C6, the key, the two flash3 bytes,
// then record bytes 1 to 13. Built byte by byte: GCC 12 warns falsely about
// vector::insert of a small range at -O2.
inline std::vector<uint8_t> SettingsWire(const std::vector<uint8_t>& flash3, const std::vector<uint8_t>& bytes1To13) {
  std::vector<uint8_t> wire{0x1C, 0xC6};
  for (int i = 0; i < 10; ++i) wire.push_back(static_cast<uint8_t>(escpos::kDefaultProgrammingKey[i]));
  for (uint8_t b : flash3) wire.push_back(b);
  for (uint8_t b : bytes1To13) wire.push_back(b);
  return wire;
}

}  // namespace kestrova::test
