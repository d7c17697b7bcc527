// The virtual printer as a plugin of the parallel register layer:
//   TOVEK_PARPORT=plugin
//   TOVEK_PARPORT_PLUGIN=<build>/lib/libtovek_vprinter_parallel.so
//   TOVEK_PARPORT_CONFIG="state=DIR;log=FILE;capture=FILE;control=SOCKET;status=0x16;run=0x16,0x1E;off;busy=N"
// Each port gets a printer of its own; for LPT2 the file and socket names get
// the suffix ".lpt2".
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "simulator/control.h"
#include "simulator/parallel_side.h"

namespace {

using namespace tovek::vprinter;

bool ParseByte(const std::string& text, uint8_t* out) { return ParseByteText(text, out); }

// The bounds are those of uint32_t, so the cast keeps the value, and *out changes only on success.
bool ParseCount(const std::string& text, uint32_t* out) {
  long long v = 0;
  if (!ParseNumberText(text, 0, 0xFFFFFFFFLL, &v)) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

// Owns the engine behind the device; the register layer deletes it.
class PluginPrinter : public tovek::ParallelDevice {
 public:
  // A constructor cannot return a failure, so the outcome of Start is kept for Ok to report. An
  // empty path means that no control socket was asked for and counts as success.
  PluginPrinter(PrinterEngine::Options options, const std::string& controlPath)
      : engine_(std::move(options)), device_(engine_), control_(engine_, &device_) {
    controlOk_ = controlPath.empty() || static_cast<bool>(control_.Start(controlPath));
  }
  bool Ok() { return controlOk_ && !engine_.StartError(); }
  // Stop joins the control thread, so no command is still using the engine when the log is
  // flushed.
  ~PluginPrinter() override {
    control_.Stop();
    engine_.FlushLog();
  }
  uint8_t ReadRegister(tovek::ParallelRegister reg) override { return device_.ReadRegister(reg); }
  void WriteRegister(tovek::ParallelRegister reg, uint8_t value) override { device_.WriteRegister(reg, value); }
  PrinterEngine& Engine() { return engine_; }
  ParallelPrinter& Device() { return device_; }

 private:
  // The order matters: device_ and control_ are built with references to the members above them,
  // and destruction runs the other way round.
  PrinterEngine engine_;
  ParallelPrinter device_;
  ControlServer control_;
  bool controlOk_ = true;
};

}  // namespace

// Reads the items into options and locals first, then builds the printer and applies the parallel
// settings. A port other than 1 or 2, an unknown key, a bad value or a failed start gives nullptr.
extern "C" tovek::ParallelDevice* TovekCreateParallelDevice(int lpt, const char* config) {
  if (lpt != 1 && lpt != 2) return nullptr;
  const std::string suffix = lpt == 2 ? ".lpt2" : "";
  PrinterEngine::Options options;
  options.logMemoryLines = 1000;
  std::string controlPath;
  std::optional<std::vector<uint8_t>> run;
  bool off = false;
  uint32_t busy = 0;
  std::stringstream items(config ? config : "");
  for (std::string item; std::getline(items, item, ';');) {
    // Lets a trailing or doubled semicolon pass.
    if (item.empty()) continue;
    const auto eq = item.find('=');
    const std::string key = item.substr(0, eq);
    // An item without '=' is all key with an empty value, which is how a plain "off" is matched.
    const std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
    uint8_t byte = 0;
    if (key == "state") {
      options.stateFolder = value + suffix;
    } else if (key == "capture") {
      options.capturePath = value + suffix;
    } else if (key == "log") {
      options.logPath = value + suffix;
    } else if (key == "control") {
      controlPath = value + suffix;
    } else if (key == "status" && ParseByte(value, &byte)) {
      options.settings.status = byte;
    } else if (key == "id" && ParseByte(value, &byte)) {
      options.settings.printerId = byte;
    } else if (key == "key" && value.size() == 10) {
      options.settings.key = value;
    } else if (key == "programming-ms" && ParseCount(value, &options.settings.programmingMs)) {
    } else if (key == "drawer-close-ms" && ParseCount(value, &options.settings.drawerCloseMs)) {
    } else if (key == "run") {
      // From here the run is set even if no byte follows, which differs from leaving the key out.
      // "run=0x16,0x1E" gives the two bytes 22 and 30.
      run.emplace();
      std::stringstream bytes(value);
      for (std::string b; std::getline(bytes, b, ',');) {
        if (!ParseByte(b, &byte)) return nullptr;  // a run with a byte we cannot read is refused whole
        run->push_back(byte);
      }
    } else if (key == "off") {
      off = true;
    } else if (key == "busy" && ParseCount(value, &busy)) {
    } else {
      return nullptr;  // a configuration we do not understand: refuse rather than guess
    }
  }
  auto printer = std::make_unique<PluginPrinter>(options, controlPath);
  if (!printer->Ok()) return nullptr;  // the layer reports the port as unavailable
  printer->Device().SetSwitchedOff(off);
  printer->Device().SetStatusRun(run);
  // The cap keeps the count within int: 4294967295 would not fit, and becomes 1000000.
  printer->Device().SetBusyReads(static_cast<int>(std::min<uint32_t>(busy, 1000000)));
  // Ownership passes to the caller; on the earlier return the unique_ptr deletes the printer
  // itself.
  return printer.release();
}
