// What the service object's benchmarks share: the modules and the device
// KX510 on COM1 in a registry file of the run's own, the 4 KB receipt and the
// count of the bytes PrintNormal sends for it, the median of runs.
#pragma once

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/registry/registry.h"
#include "platform/testing/temp_folder.h"
#include "service_object/print/print_pipeline.h"

namespace tovek::bench {

// Registers both modules and the device KX510 on COM1 in a registry file of
// the run's own.
inline bool PrepareRegistry(const tovek::test::TempFolder& folder, uint32_t baud) {
  setenv("TOVEK_REGISTRY", folder.File("registry.reg").c_str(), 1);
  // The build's lib folder: TOVEK_LIB, else beside this program's folder.
  std::string lib = getenv("TOVEK_LIB") ? getenv("TOVEK_LIB") : "";
  if (lib.empty()) {
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
    path = path.substr(0, path.rfind('/'));                // <build>/bench
    lib = path.substr(0, path.rfind('/')) + "/lib";        // <build>/lib
  }
  for (const char* module : {"/libTOVEKPTR.so", "/libOPOSPOSPrinter.so"}) {
    void* handle = dlopen((lib + module).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      std::fprintf(stderr, "cannot load %s%s: %s (set TOVEK_LIB to the build's lib folder)\n", lib.c_str(), module,
                   dlerror());
      return false;
    }
    auto registerServer = reinterpret_cast<HRESULT (*)()>(dlsym(handle, "DllRegisterServer"));
    const bool ok = registerServer != nullptr && registerServer() == S_OK;
    dlclose(handle);
    if (!ok) return false;
  }
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\KX510", 0, nullptr,
                      REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  auto set = [&](const char* name, const std::string& value) {
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
  };
  set(nullptr, "TOVEKPTR.POSPrinterSO");
  set("Port", "COM1");
  set("BaudRate", std::to_string(baud));
  RegCloseKey(key);
  return true;
}

// A receipt of about 4 KB: header, 150 item lines with their sizes and styles, total, cut.
inline std::u16string Receipt() {
  std::u16string r = u"\x1b|cA\x1b|2CKESTROVA MARKET\n\x1b|1C\x1b|cAHigh Street 12\n\x1b|N";
  for (int i = 1; i <= 150; ++i) {
    std::string line = "Item " + std::to_string(i) + " .......... " + std::to_string(i * 37 % 1000) + ".00\n";
    r += i % 8 == 0 ? u"\x1b|bC" : u"";
    r += std::u16string(line.begin(), line.end());
    r += i % 8 == 0 ? u"\x1b|N" : u"";
  }
  r += u"\x1b|rA\x1b|2uCTOTAL 1234.00\n\x1b|N\x1b|3lF\x1b|90fP";
  return r;
}

// How many bytes PrintNormal sends for the text (MapMode 1, as after OpenService).
inline size_t ReceiptBytes(const std::u16string& text) {
  struct Counter final : tovek::so::ByteSink {
    using ByteSink::Write;
    bool Write(BYTE) override {
      ++bytes;
      return true;
    }
    void CloseSerialPort() override {}
    void OpenSerialPort() override {}
    size_t bytes = 0;
  } counter;
  tovek::so::ServiceObjectState state;
  state.MapMode = 1;
  tovek::so::PrintContext context{counter, state, 3};
  tovek::so::TextEncoder encoder;
  tovek::so::PrintNormal(context, encoder, text);
  return counter.bytes;
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace tovek::bench
