// A parallel device library for the plugin backend's tests.
// Config: "status=<hex>" sets what the status register reads (default 0xDF);
// "only=<n>" serves port n alone. Data and control read back what was written,
// and the data register of LPT2 reads back inverted, so a test can tell the
// two ports' devices apart.
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/parallel/parallel_port.h"

#if defined(_WIN32)
#define TOVEK_PLUGIN_EXPORT
#else
#define TOVEK_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

namespace {

class LatchDevice : public tovek::ParallelDevice {
 public:
  LatchDevice(int lpt, uint8_t status) : lpt_(lpt), status_(status) {}
  uint8_t ReadRegister(tovek::ParallelRegister reg) override {
    if (reg == tovek::kStatusRegister) return status_;
    if (reg == tovek::kDataRegister) return lpt_ == 2 ? static_cast<uint8_t>(~data_) : data_;
    return control_;
  }
  void WriteRegister(tovek::ParallelRegister reg, uint8_t value) override {
    if (reg == tovek::kDataRegister) data_ = value;
    if (reg == tovek::kControlRegister) control_ = value;
  }

 private:
  int lpt_;
  uint8_t status_;
  uint8_t data_ = 0;
  uint8_t control_ = 0;
};

// The value after "key=" in a comma-separated config, or fallback.
long Setting(const std::string& config, const std::string& key, long fallback) {
  size_t at = config.find(key + "=");
  if (at == std::string::npos) return fallback;
  return std::strtol(config.c_str() + at + key.size() + 1, nullptr, 0);
}

}  // namespace

extern "C" TOVEK_PLUGIN_EXPORT tovek::ParallelDevice* TovekCreateParallelDevice(
    int lpt, const char* config) {
  std::string text = config ? config : "";
  long only = Setting(text, "only", 0);
  if (only != 0 && only != lpt) return nullptr;
  return new LatchDevice(lpt, static_cast<uint8_t>(Setting(text, "status", 0xDF)));
}
