// Parallel port registers over one of several backends (see parallel_port.h).
//
// Every backend presents the three registers exactly as a PC parallel port
// adapter shows them: the status register carries BUSY inverted in bit 7, the
// control register holds the raw bits written to it. Nothing is translated.
#include "platform/parallel/parallel_port.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define TOVEK_HAVE_PORT_IO 1
#else
#define TOVEK_HAVE_PORT_IO 0
#endif

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

namespace tovek {
namespace {

constexpr uint8_t kFloatingBus = 0xFF;  // what a read of an absent port gives

std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string ErrnoText(int err) { return std::strerror(err); }

// A backend is a ParallelDevice that owns whatever it opened.
using Backend = std::unique_ptr<ParallelDevice>;

// ---- Linux ppdev ----------------------------------------------------------

class PpdevBackend : public ParallelDevice {
 public:
  static Backend Open(int lpt, std::string* error) {
    std::string path = Env(lpt == 1 ? "TOVEK_PARPORT_LPT1" : "TOVEK_PARPORT_LPT2");
    if (path.empty()) path = lpt == 1 ? "/dev/parport0" : "/dev/parport1";
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
      int err = errno;
      *error = path + ": " + ErrnoText(err);
      if (err == ENOENT || err == ENODEV || err == ENXIO)
        *error += " (is the parport_pc/ppdev module loaded?)";
      else if (err == EACCES || err == EPERM)
        *error += " (is the user in the lp group?)";
      return nullptr;
    }
    if (::ioctl(fd, PPCLAIM) != 0) {
      int err = errno;
      *error = path + ": PPCLAIM: " + ErrnoText(err);
      if (err == ENOTTY || err == EINVAL) *error += " (not a ppdev parallel port device)";
      ::close(fd);
      return nullptr;
    }
    return Backend(new PpdevBackend(fd, path));
  }

  ~PpdevBackend() override {
    ::ioctl(fd_, PPRELEASE);
    ::close(fd_);
  }

  uint8_t ReadRegister(ParallelRegister reg) override {
    static constexpr unsigned long kRequest[] = {PPRDATA, PPRSTATUS, PPRCONTROL};
    static constexpr const char* kName[] = {"PPRDATA", "PPRSTATUS", "PPRCONTROL"};
    unsigned char value = 0;
    if (::ioctl(fd_, kRequest[reg], &value) != 0) {
      Fail(kName[reg]);
      return kFloatingBus;
    }
    return value;
  }

  void WriteRegister(ParallelRegister reg, uint8_t value) override {
    unsigned char byte = value;
    if (reg == kStatusRegister) return;  // read-only on the hardware as well
    unsigned long request = reg == kDataRegister ? PPWDATA : PPWCONTROL;
    if (::ioctl(fd_, request, &byte) != 0) Fail(reg == kDataRegister ? "PPWDATA" : "PPWCONTROL");
  }

  std::string TakeError() { return std::exchange(error_, std::string()); }

 private:
  PpdevBackend(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  void Fail(const char* request) { error_ = path_ + ": " + request + ": " + ErrnoText(errno); }

  int fd_;
  std::string path_;
  std::string error_;
};

// ---- direct port I/O ------------------------------------------------------

class DirectBackend : public ParallelDevice {
 public:
  static Backend Open(int lpt, std::string* error) {
    uint16_t base = lpt == 1 ? kLpt1Base : kLpt2Base;
    std::string where = "direct port I/O at " + Hex(base, 3) + "-" + Hex(base + 2, 3);
#if TOVEK_HAVE_PORT_IO
    auto backend = std::unique_ptr<DirectBackend>(new DirectBackend(base));
    if (!backend->Grant(error)) {
      *error = where + ": " + *error;
      return nullptr;
    }
    return backend;
#else
    *error = where + ": not available on this processor architecture";
    return nullptr;
#endif
  }

#if TOVEK_HAVE_PORT_IO
  ~DirectBackend() override { ::ioperm(base_, 3, 0); }

  uint8_t ReadRegister(ParallelRegister reg) override {
    if (!Granted()) return kFloatingBus;
    return ::inb(static_cast<uint16_t>(base_ + reg));
  }

  void WriteRegister(ParallelRegister reg, uint8_t value) override {
    if (Granted()) ::outb(value, static_cast<uint16_t>(base_ + reg));
  }

 private:
  explicit DirectBackend(uint16_t base) : base_(base), generation_(++generations_) {}

  // I/O permissions belong to a thread: a thread that did not open the port
  // asks for them itself before its first access.
  bool Granted() {
    thread_local uint64_t grantedFor[3] = {0, 0, 0};
    int slot = base_ == kLpt1Base ? 1 : 2;
    if (grantedFor[slot] == generation_) return true;
    std::string error;
    if (!Grant(&error)) return false;
    grantedFor[slot] = generation_;
    return true;
  }

  bool Grant(std::string* error) {
    if (::ioperm(base_, 3, 1) == 0) return true;
    int err = errno;
    *error = "ioperm: " + ErrnoText(err);
    if (err == EPERM) *error += " (needs root or CAP_SYS_RAWIO)";
    if (err == ENOSYS) *error += " (this kernel offers no port I/O to programs)";
    return false;
  }

  static inline std::atomic<uint64_t> generations_{0};
  uint16_t base_;
  uint64_t generation_;
#else
  uint8_t ReadRegister(ParallelRegister) override { return kFloatingBus; }
  void WriteRegister(ParallelRegister, uint8_t) override {}
#endif
};

// ---- plugin device --------------------------------------------------------

class PluginBackend : public ParallelDevice {
 public:
  static Backend Open(int lpt, std::string* error) {
    std::string path = Env("TOVEK_PARPORT_PLUGIN");
    if (path.empty()) {
      *error = "TOVEK_PARPORT_PLUGIN is not set (the plugin backend needs a device library)";
      return nullptr;
    }
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      const char* why = ::dlerror();
      *error = path + ": cannot load: " + (why ? why : "unknown error");
      return nullptr;
    }
    using Create = ParallelDevice* (*)(int, const char*);
    auto create = reinterpret_cast<Create>(::dlsym(library, "TovekCreateParallelDevice"));
    if (!create) {
      *error = path + ": does not export TovekCreateParallelDevice";
      ::dlclose(library);
      return nullptr;
    }
    std::string config = Env("TOVEK_PARPORT_CONFIG");
    ParallelDevice* device = create(lpt, config.c_str());
    if (!device) {
      *error = path + ": no device for LPT" + std::to_string(lpt) + " (config \"" + config + "\")";
      ::dlclose(library);
      return nullptr;
    }
    return Backend(new PluginBackend(library, device));
  }

  ~PluginBackend() override {
    delete device_;  // its code lives in the library: delete before unloading
    ::dlclose(library_);
  }

  uint8_t ReadRegister(ParallelRegister reg) override { return device_->ReadRegister(reg); }
  void WriteRegister(ParallelRegister reg, uint8_t value) override { device_->WriteRegister(reg, value); }

 private:
  PluginBackend(void* library, ParallelDevice* device) : library_(library), device_(device) {}
  void* library_;
  ParallelDevice* device_;
};

// ---- process-wide state ---------------------------------------------------

struct Port {
  ParallelDevice* attached = nullptr;
  Backend backend;
  PpdevBackend* ppdev = nullptr;  // backend, when it is ppdev (for its access errors)
  bool failed = false;            // the backend could not be had; retried by ParallelPortAvailable
  std::string failure;
};

struct State {
  // Recursive: a device may itself touch the registers of the other port.
  std::recursive_mutex mutex;
  Port ports[3];  // index 1 and 2
  std::string lastError;
};

State& Shared() {
  static State* state = new State;  // never destroyed: usable from any static destructor
  return *state;
}

// Opens the backend of a port if not yet open. Called with the lock held.
bool OpenBackend(State& s, int lpt) {
  Port& port = s.ports[lpt];
  if (port.backend) return true;
  if (port.failed) return false;
  std::string kind = Env("TOVEK_PARPORT");
  std::string error;
  if (kind.empty() || kind == "ppdev") {
    port.backend = PpdevBackend::Open(lpt, &error);
    port.ppdev = static_cast<PpdevBackend*>(port.backend.get());
  } else if (kind == "direct") {
    port.backend = DirectBackend::Open(lpt, &error);
  } else if (kind == "plugin") {
    port.backend = PluginBackend::Open(lpt, &error);
  } else {
    error = "TOVEK_PARPORT=" + kind + ": unknown backend (use ppdev, direct or plugin)";
  }
  if (port.backend) return true;
  port.failed = true;
  port.failure = "LPT" + std::to_string(lpt) + ": " + error;
  s.lastError = port.failure;
  // Said once per failed open: reads of an absent port look like an idle
  // printer, so without this line the cause would go unseen.
  std::fprintf(stderr, "tovek_parallel: %s\n", port.failure.c_str());
  return false;
}

// The device that serves a port, or nullptr with the error recorded.
ParallelDevice* DeviceFor(State& s, int lpt) {
  Port& port = s.ports[lpt];
  if (port.attached) return port.attached;
  if (!OpenBackend(s, lpt)) {
    s.lastError = port.failure;
    return nullptr;
  }
  return port.backend.get();
}

void NoteAccessError(State& s, int lpt) {
  Port& port = s.ports[lpt];
  if (port.ppdev && !port.attached) {
    std::string error = port.ppdev->TakeError();
    if (!error.empty()) s.lastError = "LPT" + std::to_string(lpt) + ": " + error;
  }
}

// Splits a register address into port and register; false for no port.
bool Decode(uint16_t address, int* lpt, ParallelRegister* reg) {
  for (int n : {1, 2}) {
    uint16_t base = n == 1 ? kLpt1Base : kLpt2Base;
    if (address >= base && address <= base + 2) {
      *lpt = n;
      *reg = static_cast<ParallelRegister>(address - base);
      return true;
    }
  }
  return false;
}

std::string NoPort(const char* op, uint16_t address) {
  return std::string(op) + "(" + Hex(address, 4) + "): not a register of LPT1 (0x378-0x37A) or LPT2 (0x278-0x27A)";
}

}  // namespace

void AttachParallelDevice(int lpt, ParallelDevice* device) {
  State& s = Shared();
  std::lock_guard lock(s.mutex);
  if (lpt != 1 && lpt != 2) {
    s.lastError = "AttachParallelDevice: LPT" + std::to_string(lpt) + " is no port (1 or 2)";
    return;
  }
  s.ports[lpt].attached = device;
}

bool ParallelPortAvailable(int lpt, std::string* error) {
  State& s = Shared();
  std::lock_guard lock(s.mutex);
  if (lpt != 1 && lpt != 2) {
    if (error) *error = "LPT" + std::to_string(lpt) + ": no such port (1 or 2)";
    return false;
  }
  Port& port = s.ports[lpt];
  if (port.attached) return true;
  port.failed = false;  // an explicit request tries again
  if (OpenBackend(s, lpt)) return true;
  if (error) *error = port.failure;
  return false;
}

std::string ParallelLastError() {
  State& s = Shared();
  std::lock_guard lock(s.mutex);
  return s.lastError;
}

void ParallelShutdown() {
  State& s = Shared();
  std::lock_guard lock(s.mutex);
  for (Port& port : s.ports) {
    port.backend.reset();
    port.ppdev = nullptr;
    port.failed = false;
    port.failure.clear();
  }
  s.lastError.clear();
}

}  // namespace tovek

uint16_t Inp32(uint16_t address) {
  using namespace tovek;
  State& s = Shared();
  std::lock_guard lock(s.mutex);
  int lpt = 0;
  ParallelRegister reg = kDataRegister;
  if (!Decode(address, &lpt, &reg)) {
    s.lastError = NoPort("Inp32", address);
    return kFloatingBus;
  }
  ParallelDevice* device = DeviceFor(s, lpt);
  if (!device) return kFloatingBus;
  uint8_t value = device->ReadRegister(reg);
  NoteAccessError(s, lpt);
  return value;
}

void Out32(uint16_t address, uint16_t value) {
  using namespace tovek;
  State& s = Shared();
  std::lock_guard lock(s.mutex);
  int lpt = 0;
  ParallelRegister reg = kDataRegister;
  if (!Decode(address, &lpt, &reg)) {
    s.lastError = NoPort("Out32", address);
    return;
  }
  ParallelDevice* device = DeviceFor(s, lpt);
  if (!device) return;
  device->WriteRegister(reg, static_cast<uint8_t>(value & 0xFF));
  NoteAccessError(s, lpt);
}
