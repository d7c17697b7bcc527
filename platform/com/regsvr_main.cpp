// tovek-regsvr: registers or unregisters an in-process server module by calling
// its DllRegisterServer or DllUnregisterServer.
//
//   tovek-regsvr [-u] [-s] [--registry FILE] MODULE
//
// Exit codes: 0 done, 1 bad arguments, 3 the module did not load, 4 the entry
// point is missing, 5 the call failed.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/com/com.h"

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: tovek-regsvr [-u] [-s] [--registry FILE] MODULE\n"
               "  -u               call DllUnregisterServer instead of DllRegisterServer\n"
               "  -s               silent: print nothing on success\n"
               "  --registry FILE  use FILE as the registry (sets TOVEK_REGISTRY)\n");
}

// A bare file name in the current folder is that file, not a library search.
std::string ModuleArgument(const std::string& name) {
  struct stat info{};
  if (name.find('/') == std::string::npos && stat(name.c_str(), &info) == 0) return "./" + name;
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  bool unregister = false;
  bool silent = false;
  std::string registry;
  std::string module;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-u" || arg == "/u") {
      unregister = true;
    } else if (arg == "-s" || arg == "/s") {
      silent = true;
    } else if (arg == "--registry" || arg.rfind("--registry=", 0) == 0) {
      if (arg == "--registry") {
        registry = i + 1 < argc ? argv[++i] : "";
      } else {
        registry = arg.substr(11);
      }
      if (registry.empty()) {
        std::fprintf(stderr, "tovek-regsvr: --registry needs a file name\n");
        Usage();
        return 1;
      }
    } else if (arg == "-h" || arg == "--help") {
      Usage();
      return 0;
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "tovek-regsvr: unknown option %s\n", arg.c_str());
      Usage();
      return 1;
    } else if (module.empty()) {
      module = arg;
    } else {
      std::fprintf(stderr, "tovek-regsvr: only one module at a time (%s and %s)\n", module.c_str(), arg.c_str());
      return 1;
    }
  }
  if (module.empty()) {
    Usage();
    return 1;
  }
  if (!registry.empty()) setenv("TOVEK_REGISTRY", registry.c_str(), 1);

  const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  CoInitialize(nullptr);
  void* handle = dlopen(ModuleArgument(module).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    std::fprintf(stderr, "The module \"%s\" failed to load: %s\n", module.c_str(), why != nullptr ? why : "unknown error");
    CoUninitialize();
    return 3;
  }
  auto call = reinterpret_cast<DllRegisterServerFn>(dlsym(handle, entry));
  if (call == nullptr) {
    std::fprintf(stderr, "The module \"%s\" was loaded but the entry point %s was not found.\n", module.c_str(), entry);
    dlclose(handle);
    CoUninitialize();
    return 4;
  }
  HRESULT hr = call();
  int status = 0;
  if (SUCCEEDED(hr)) {
    if (!silent) std::printf("%s in %s succeeded.\n", entry, module.c_str());
  } else {
    std::fprintf(stderr, "The call to %s in %s failed with error code %s.\n", entry, module.c_str(),
                 tovek::HresultText(hr).c_str());
    status = 5;
  }
  dlclose(handle);
  CoUninitialize();
  return status;
}
