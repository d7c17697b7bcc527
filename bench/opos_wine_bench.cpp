// An OPOS session's time beyond its fixed waits, the Windows build under Wine
// against the Linux build, in one run: opos-shell (Linux) and opos-shell.exe
// (each Windows build found, under Wine) run the same session of kCycles
// cycles - Open, ClaimDevice 1000, DeviceEnabled, CheckHealth 1, PrintNormal,
// ReleaseDevice, Close - on KX510, on one virtual printer in this process that
// takes bytes as they come (COM1: TOVEK_COM1 for Linux, the prefix's port map
// for Wine).
// A cycle's period is read at the printer: from one cycle's claim having left
// (the last byte before the 1000 ms wait) to the next one's, so neither
// program's start counts.
// Its overhead is the period less the service object's fixed waits (1000 ms
// after the claim, 300 ms for the status answer): the calls through the
// control object, the serial writes and the status read. The row holds the
// Windows build's overhead (median of the cycles) against the Linux build's.
//   opos_wine_bench [--windows DIR:64|32]...   (default: build-win64 and
//   build-win32 of the source folder, those that are built)
// It runs in the Wine prefix of the build's suite (DIR/wine-prefix, made when
// missing), whose server it restarts: not while that suite runs.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/link_bench.h"
#include "bench/report.h"
#include "platform/testing/temp_folder.h"

namespace {

constexpr int kCycles = 6;
// The printer takes bytes as they come: the line adds nothing to a cycle.
constexpr uint32_t kBaud = 0;
constexpr uint32_t kDeviceBaud = 115200;  // the device's BaudRate
constexpr double kFixedWaitsMs = 1000.0 + 300.0;
// Wine turns each call into more system calls than Linux makes (COM, the
// serial API over the pseudo-terminal, the clock): at most ten times the time.
constexpr double kGoal = 10.0;

struct WindowsBuild {
  std::string dir;
  std::string bits;
};

std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// The Windows form of a Linux path, as Wine's drive Z: shows it.
std::string WindowsPath(const std::string& path) {
  std::string out = "Z:";
  for (char c : path) out += c == '/' ? '\\' : c;
  return out;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs a shell command line; false (with what it printed) unless it exits 0.
bool Run(const std::string& command, const std::string& output) {
  const int status = std::system((command + " >" + Quoted(output) + " 2>&1").c_str());
  if (status != 0) {
    std::fprintf(stderr, "failed (%d): %s\n%s", status, command.c_str(), ReadText(output).c_str());
    return false;
  }
  return true;
}

// The session's results: every call's line must say it succeeded.
bool AllSucceeded(const std::string& output) {
  std::istringstream lines(ReadText(output));
  std::string line;
  int calls = 0;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find(" -> ") == std::string::npos) continue;
    ++calls;
    if (line.find("(ResultCode 0)") == std::string::npos) {
      std::fprintf(stderr, "a call failed: %s\n", line.c_str());
      return false;
    }
  }
  return calls == kCycles * 7;
}

// Runs `command` (the session on COM1) and returns the cycles' overheads in
// ms, read at the printer while the session runs: a cycle starts as its claim
// has left, which the service object's 1000 ms wait follows (the longest
// pause of the cycle); empty when the session failed.
std::vector<double> Overheads(tovek::bench::PacedPrinter& printer, const std::string& command,
                              const std::string& output) {
  std::vector<int64_t> marks;  // when the printer took bytes
  std::atomic<bool> done{false};
  bool ran = false;
  std::thread session([&] {
    ran = Run(command, output);
    done = true;
  });
  while (true) {
    const int64_t at = printer.TakenAt(printer.Received() + 1, 500);
    if (at >= 0) {
      marks.push_back(at);
    } else if (done) {
      break;
    }
  }
  session.join();
  if (!ran || !AllSucceeded(output)) return {};
  std::vector<int64_t> claims;
  for (size_t i = 0; i + 1 < marks.size(); ++i) {
    if (marks[i + 1] - marks[i] > 800000) claims.push_back(marks[i]);
  }
  if (claims.size() != size_t(kCycles)) {
    std::fprintf(stderr, "%zu claims seen, not %d\n", claims.size(), kCycles);
    return {};
  }
  std::vector<double> overheads;
  for (size_t i = 1; i < claims.size(); ++i) {
    overheads.push_back(double(claims[i] - claims[i - 1]) / 1000.0 - kFixedWaitsMs);
  }
  return overheads;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string source = TOVEK_SOURCE_DIR, linuxBuild = TOVEK_BUILD_DIR;
  std::vector<WindowsBuild> builds;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const std::string value = i + 1 < argc ? argv[i + 1] : "";
    const size_t colon = value.rfind(':');
    if (arg != "--windows" || colon == std::string::npos ||
        (value.substr(colon + 1) != "64" && value.substr(colon + 1) != "32")) {
      std::fprintf(stderr, "usage: opos_wine_bench [--windows DIR:64|32]...\n");
      return 2;
    }
    char* dir = realpath(value.substr(0, colon).c_str(), nullptr);
    if (dir == nullptr) {
      std::fprintf(stderr, "opos_wine_bench: no folder %s\n", value.substr(0, colon).c_str());
      return 2;
    }
    builds.push_back({dir, value.substr(colon + 1)});
    std::free(dir);
    ++i;
  }
  if (builds.empty()) {
    for (const char* bits : {"64", "32"}) {
      const std::string dir = source + "/build-win" + bits;
      if (Exists(dir + "/bin/opos-shell.exe")) builds.push_back({dir, bits});
    }
  }

  tovek::bench::PrintHeader("OPOS session under Wine");
  if (builds.empty()) {
    std::printf("(no Windows build: make windows)\n");
    return 0;
  }
  tovek::test::TempFolder folder;
  tovek::bench::PacedPrinter printer(kBaud);
  if (!printer.Ok()) {
    std::fprintf(stderr, "printer: %s\n", printer.Error().c_str());
    return 1;
  }
  const std::string session = folder.File("session.txt"), output = folder.File("output.txt");
  {
    std::ofstream out(session);
    for (int i = 0; i < kCycles; ++i) {
      out << "Open KX510\nClaimDevice 1000\nset DeviceEnabled true\nCheckHealth 1\n"
             "PrintNormal 2 \"Thank you\\n\"\nReleaseDevice\nClose\n";
    }
  }
  const std::string reg = source + "/service_object/KX510.reg";

  // The Linux build: its own registry file, COM1 by TOVEK_COM1.
  const std::string registry = folder.File("registry.reg");
  const std::string bin = linuxBuild + "/bin/";
  for (const char* module : {"TOVEKPTR", "OPOSPOSPrinter"}) {
    if (!Run(bin + "tovek-regsvr -s --registry " + Quoted(registry) + " " +
                 Quoted(linuxBuild + "/lib/lib" + module + ".so"),
             output)) {
      return 1;
    }
  }
  const std::string key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\KX510";
  if (!Run(bin + "tovek-reg --file " + Quoted(registry) + " import " + Quoted(reg), output) ||
      !Run(bin + "tovek-reg --file " + Quoted(registry) + " set " + Quoted(key) + " BaudRate " +
               std::to_string(kDeviceBaud), output)) {
    return 1;
  }
  const std::vector<double> linux = Overheads(
      printer,
      "TOVEK_COM1=" + Quoted(printer.DevicePath()) + " " + bin + "opos-shell --registry " + Quoted(registry) + " " +
          Quoted(session),
      output);
  if (linux.empty()) return 1;
  const double linuxMs = Median(linux);

  bool allMet = true;
  for (const WindowsBuild& build : builds) {
    // The prefix maps COM1 to the printer; the map is read as its server starts.
    const std::string prefix = build.dir + "/wine-prefix";
    const std::string wine = source + "/scripts/wine-run " + Quoted(prefix) + " " + build.bits + " ";
    const std::string winBin = build.dir + "/bin/";
    const bool ready =
        Run(wine + "reg add 'HKLM\\Software\\Wine\\Ports' /v COM1 /t REG_SZ /d " + Quoted(printer.DevicePath()) +
                " /f",
            output) &&
        Run("WINEPREFIX=" + Quoted(prefix) + " wineserver -k; WINEPREFIX=" + Quoted(prefix) + " wineserver -w",
            output) &&
        Run(wine + "regsvr32 /s " + Quoted(WindowsPath(winBin + "TOVEKPTR.dll")), output) &&
        Run(wine + "regsvr32 /s " + Quoted(WindowsPath(winBin + "OPOSPOSPrinter.dll")), output) &&
        Run(wine + "reg import " + Quoted(WindowsPath(reg)), output) &&
        Run(wine + "reg add " + Quoted(key) + " /v BaudRate /t REG_SZ /d " + std::to_string(kDeviceBaud) + " /f", output);
    if (!ready) return 1;
    const std::vector<double> windows =
        Overheads(printer, "env -u TOVEK_COM1 " + wine + Quoted(winBin + "opos-shell.exe") + " " +
                               Quoted(WindowsPath(session)),
                  output);
    if (windows.empty()) return 1;
    const double windowsMs = Median(windows);
    char note[200];
    std::snprintf(note, sizeof note,
                  "median of %d cycles beyond the 1000 + 300 ms waits; Linux build %.2f ms a cycle "
                  "(goal: Wine at most 10 times it)",
                  kCycles - 1, linuxMs);
    allMet &= tovek::bench::Print({"OPOS cycle win" + build.bits + " under Wine / Linux", windowsMs, linuxMs, "ms",
                                   kGoal, note});
  }
  return allMet ? 0 : 1;
}
