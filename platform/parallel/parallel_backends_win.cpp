// The backend of the Windows build: the port I/O library inpout32.dll
// (inpoutx64.dll of the 64-bit package is taken too), loaded at run time,
// its Inp32 / Out32 on the register addresses. Without it a port reads 0xFF
// and names the missing library.
#include <windows.h>

#include <mutex>
#include <optional>
#include <string>

#include "platform/parallel/parallel_backend.h"

namespace tovek::parallel_detail {
namespace {

using InpFn = short(__stdcall*)(short);
using OutFn = void(__stdcall*)(short, short);

// The library stays loaded for the process once found: both ports share it.
// Until then each opening of a port looks for it again, so a library
// installed meanwhile is taken.
struct PortIoLibrary {
  HMODULE module = nullptr;
  InpFn inp = nullptr;
  OutFn out = nullptr;
  std::optional<Error> failure;
};

const PortIoLibrary& Library() {
  static std::mutex mutex;
  static PortIoLibrary library;
  std::lock_guard lock(mutex);
  if (library.inp && library.out) return library;
  library.failure.reset();
  if (!library.module) {
    for (const wchar_t* name : {L"inpout32.dll", L"inpoutx64.dll"}) {
      library.module = LoadLibraryW(name);
      if (library.module) break;
    }
  }
  if (!library.module) {
    library.failure = Error{{}, {}, "inpout32.dll is not installed (the port I/O library the parallel port needs)"};
    return library;
  }
  library.inp = reinterpret_cast<InpFn>(reinterpret_cast<void*>(GetProcAddress(library.module, "Inp32")));
  library.out = reinterpret_cast<OutFn>(reinterpret_cast<void*>(GetProcAddress(library.module, "Out32")));
  if (!library.inp || !library.out) library.failure = Error{{}, {}, "inpout32.dll does not export Inp32 and Out32"};
  return library;
}

class InpoutBackend : public Backend {
 public:
  explicit InpoutBackend(uint16_t base) : base_(base) {}
  uint8_t ReadRegister(ParallelRegister reg) override {
    return static_cast<uint8_t>(Library().inp(static_cast<short>(base_ + reg)) & 0xFF);
  }
  void WriteRegister(ParallelRegister reg, uint8_t value) override {
    Library().out(static_cast<short>(base_ + reg), static_cast<short>(value));
  }

 private:
  uint16_t base_;
};

}  // namespace

Result<std::unique_ptr<Backend>> OpenBackend(int lpt) {
  const PortIoLibrary& library = Library();
  if (library.failure) return *library.failure;
  return Result<std::unique_ptr<Backend>>(std::make_unique<InpoutBackend>(lpt == 1 ? kLpt1Base : kLpt2Base));
}

}  // namespace tovek::parallel_detail
