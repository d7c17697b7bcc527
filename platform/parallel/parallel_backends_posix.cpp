// The backends of the Linux build (see parallel_port.h): ppdev, direct port
// I/O and a plugin device library, chosen by TOVEK_PARPORT.
//
// Every backend presents the three registers exactly as a PC parallel port
// adapter shows them: the status register carries BUSY inverted in bit 7, the
// control register holds the raw bits written to it. Nothing is translated.
#include "platform/parallel/parallel_backend.h"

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

namespace tovek::parallel_detail {
namespace {

// Pads with zeros to at least the given number of digits: Hex(0x37A, 3) gives "0x37A", Hex(5, 3)
// gives "0x005".
std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

// An unset variable and an empty one both come back as "", so callers treat them alike.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string ErrnoText(int err) { return std::strerror(err); }

// A backend owns whatever it opened.
using BackendPtr = std::unique_ptr<Backend>;
using OpenedBackend = Result<BackendPtr>;

// ---- Linux ppdev ----------------------------------------------------------

class PpdevBackend : public Backend {
 public:
  static OpenedBackend Open(int lpt) {
    // Any lpt other than 1 means the second port here; the callers in parallel_port.cpp let only 1
    // and 2 through.
    std::string path = Env(lpt == 1 ? "TOVEK_PARPORT_LPT1" : "TOVEK_PARPORT_LPT2");
    if (path.empty()) path = lpt == 1 ? "/dev/parport0" : "/dev/parport1";
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
      // errno is copied first, since the string work that follows may change it.
      int err = errno;
      std::string reason = ErrnoText(err);
      if (err == ENOENT || err == ENODEV || err == ENXIO)
        reason += " (is the parport_pc/ppdev module loaded?)";
      else if (err == EACCES || err == EPERM)
        reason += " (is the user in the lp group?)";
      return Error{path, {}, reason};
    }
    // The claim also tells whether the path is a ppdev device at all: a regular file opens without
    // trouble and fails only here, with ENOTTY.
    if (::ioctl(fd, PPCLAIM) != 0) {
      // Saved before close, which can overwrite errno.
      int err = errno;
      std::string reason = ErrnoText(err);
      if (err == ENOTTY || err == EINVAL) reason += " (not a ppdev parallel port device)";
      ::close(fd);
      return Error{path, "PPCLAIM", reason};
    }
    // The constructor is private, which rules out make_unique. From here on the object owns the
    // claimed descriptor, and its destructor releases the claim before closing.
    return OpenedBackend(BackendPtr(new PpdevBackend(fd, path)));
  }

  ~PpdevBackend() override {
    ::ioctl(fd_, PPRELEASE);
    ::close(fd_);
  }

  uint8_t ReadRegister(ParallelRegister reg) override {
    // Both tables are indexed by ParallelRegister (data 0, status 1, control 2), so their order
    // has to follow that enum.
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
    // Dropped without recording an error, so the caller sees no failure.
    if (reg == kStatusRegister) return;  // read-only on the hardware as well
    unsigned long request = reg == kDataRegister ? PPWDATA : PPWCONTROL;
    if (::ioctl(fd_, request, &byte) != 0) Fail(reg == kDataRegister ? "PPWDATA" : "PPWCONTROL");
  }

  // Hands the error over and clears it, so one failure is reported once and a later successful
  // access does not repeat it.
  std::optional<Error> TakeError() override { return std::exchange(error_, std::nullopt); }

 private:
  PpdevBackend(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  // Reads errno itself, so it has to be called directly after the failed ioctl. A newer failure
  // replaces one not yet taken.
  void Fail(const char* request) { error_ = Error{path_, request, ErrnoText(errno)}; }

  int fd_;
  std::string path_;
  std::optional<Error> error_;
};

// ---- direct port I/O ------------------------------------------------------

class DirectBackend : public Backend {
 public:
  static OpenedBackend Open(int lpt) {
    uint16_t base = lpt == 1 ? kLpt1Base : kLpt2Base;
    std::string where = "direct port I/O at " + Hex(base, 3) + "-" + Hex(base + 2, 3);
#if TOVEK_HAVE_PORT_IO
    auto backend = std::unique_ptr<DirectBackend>(new DirectBackend(base));
    // Asking for the permission at opening makes a refusal show up as a failed open, with the port
    // range in its text, such as "direct port I/O at 0x378-0x37A" for LPT1.
    if (Status granted = backend->Grant(); !granted) return granted.error().Within(where);
    return OpenedBackend(BackendPtr(std::move(backend)));
#else
    return Error{where, {}, "not available on this processor architecture"};
#endif
  }

#if TOVEK_HAVE_PORT_IO
  ~DirectBackend() override { ::ioperm(base_, 3, 0); }

  uint8_t ReadRegister(ParallelRegister reg) override {
    // Without the permission, inb would raise a fault that by default ends the process, so the
    // access is skipped and reads as a floating bus.
    if (!Granted()) return kFloatingBus;
    return ::inb(static_cast<uint16_t>(base_ + reg));
  }

  void WriteRegister(ParallelRegister reg, uint8_t value) override {
    if (Granted()) ::outb(value, static_cast<uint16_t>(base_ + reg));
  }

 private:
  // Each backend gets its own number, starting at 1, so that 0 can mean "never granted" in
  // Granted().
  explicit DirectBackend(uint16_t base) : base_(base), generation_(++generations_) {}

  // I/O permissions belong to a thread: a thread that did not open the port
  // asks for them itself before its first access.
  bool Granted() {
    // Remembers per thread which backend generation was granted, with slot 0 unused. If LPT1 is
    // closed as generation 1 and reopened as 2, a thread still holding 1 fails the comparison and
    // calls ioperm again, as the old destructor may have withdrawn its permission.
    thread_local uint64_t grantedFor[3] = {0, 0, 0};
    int slot = base_ == kLpt1Base ? 1 : 2;
    if (grantedFor[slot] == generation_) return true;
    // A refusal is not remembered, so the next access asks again.
    if (!Grant()) return false;
    grantedFor[slot] = generation_;
    return true;
  }

  Status Grant() {
    if (::ioperm(base_, 3, 1) == 0) return {};
    int err = errno;
    std::string reason = ErrnoText(err);
    if (err == EPERM) reason += " (needs root or CAP_SYS_RAWIO)";
    if (err == ENOSYS) reason += " (this kernel offers no port I/O to programs)";
    return Error{{}, "ioperm", reason};
  }

  // Shared by the backends of both ports, so no two of them get the same number.
  static inline std::atomic<uint64_t> generations_{0};
  uint16_t base_;
  uint64_t generation_;
#else
  // Open fails on these architectures; the overrides only let the class compile.
  uint8_t ReadRegister(ParallelRegister) override { return kFloatingBus; }
  void WriteRegister(ParallelRegister, uint8_t) override {}
#endif
};

// ---- plugin device --------------------------------------------------------

class PluginBackend : public Backend {
 public:
  static OpenedBackend Open(int lpt) {
    std::string path = Env("TOVEK_PARPORT_PLUGIN");
    if (path.empty()) {
      return Error{{}, {}, "TOVEK_PARPORT_PLUGIN is not set (the plugin backend needs a device library)"};
    }
    // RTLD_NOW makes unresolved functions fail here instead of at the first call into the device;
    // RTLD_LOCAL keeps the plugin's symbols from libraries loaded later.
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      // dlerror clears its message when read, so it is called once and the result kept.
      const char* why = ::dlerror();
      return Error{path, "cannot load", why ? why : "unknown error"};
    }
    using Create = ParallelDevice* (*)(int, const char*);
    auto create = reinterpret_cast<Create>(::dlsym(library, "TovekCreateParallelDevice"));
    if (!create) {
      ::dlclose(library);
      return Error{path, {}, "does not export TovekCreateParallelDevice"};
    }
    std::string config = Env("TOVEK_PARPORT_CONFIG");
    // The config text lives only until Open returns, so a device that needs it later must copy it.
    ParallelDevice* device = create(lpt, config.c_str());
    if (!device) {
      ::dlclose(library);
      return Error{path, {}, "no device for LPT" + std::to_string(lpt) + " (config \"" + config + "\")"};
    }
    return OpenedBackend(BackendPtr(new PluginBackend(library, device)));
  }

  ~PluginBackend() override {
    delete device_;  // its code lives in the library: delete before unloading
    ::dlclose(library_);
  }

  uint8_t ReadRegister(ParallelRegister reg) override { return device_->ReadRegister(reg); }
  void WriteRegister(ParallelRegister reg, uint8_t value) override { device_->WriteRegister(reg, value); }

 private:
  // Takes over both the library handle and the device; the destructor frees them.
  PluginBackend(void* library, ParallelDevice* device) : library_(library), device_(device) {}
  void* library_;
  ParallelDevice* device_;
};

}  // namespace

// The environment is read at every opening, so a changed TOVEK_PARPORT takes effect once the
// port's current backend has been released. Names are matched exactly, including case.
Result<std::unique_ptr<Backend>> OpenBackend(int lpt) {
  const std::string kind = Env("TOVEK_PARPORT");
  if (kind.empty() || kind == "ppdev") return PpdevBackend::Open(lpt);
  if (kind == "direct") return DirectBackend::Open(lpt);
  if (kind == "plugin") return PluginBackend::Open(lpt);
  return Error{"TOVEK_PARPORT=" + kind, {}, "unknown backend (use ppdev, direct or plugin)"};
}

}  // namespace tovek::parallel_detail
