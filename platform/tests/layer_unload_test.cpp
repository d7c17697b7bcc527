// The platform layers keep their process-wide state once loaded: a layer that
// came in with a module stays when the module is unloaded, so loading and
// unloading a module again and again (as CoFreeUnusedLibraries does) neither
// loses the state nor leaks a new copy of it each time.
// Linux links the layers so (-z nodelete); on Windows each layer's DLL pins
// itself when it is loaded.
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Loading, looking up and unloading a module, and whether a library is in
// the process, as each platform does it; error texts name what failed.
#if defined(_WIN32)
std::string LastError(const std::string& what) { return what + ": error " + std::to_string(GetLastError()); }
void* Load(const std::string& module) { return LoadLibraryA(module.c_str()); }
void* Symbol(void* module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}
bool Unload(void* module) { return FreeLibrary(static_cast<HMODULE>(module)) != 0; }
bool Loaded(const std::string& library) { return GetModuleHandleA(library.c_str()) != nullptr; }
// The module beside the test program; the layers by their file names.
const std::string kModule = "tovek_test_layer_user.dll";
std::string Library(const std::string& layer) { return layer + ".dll"; }
#else
std::string LastError(const std::string&) { return dlerror(); }
void* Load(const std::string& module) { return dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL); }
void* Symbol(void* module, const char* name) { return dlsym(module, name); }
bool Unload(void* module) { return dlclose(module) == 0; }
bool Loaded(const std::string& library) {
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);  // the reference NOLOAD took
  return true;
}
std::string LibFolder() {
  const char* lib = std::getenv("TOVEK_LIB");
  return lib ? lib : ".";
}
const std::string kModule = LibFolder() + "/libtovek_test_layer_user.so";
std::string Library(const std::string& layer) { return LibFolder() + "/lib" + layer + ".so"; }
#endif

TEST(PlatformLayers, StayLoadedWhenTheModuleThatBroughtThemIsUnloaded) {
  const std::string layers[] = {Library("tovek_msgbox"), Library("tovek_parallel"), Library("tovek_time")};
  for (const std::string& layer : layers) ASSERT_FALSE(Loaded(layer)) << layer << ": the host must not link it";

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    void* handle = Load(kModule);
    ASSERT_NE(handle, nullptr) << LastError(kModule);
    auto use = reinterpret_cast<int (*)()>(Symbol(handle, "TovekTestUseLayers"));
    ASSERT_NE(use, nullptr) << LastError("TovekTestUseLayers");
    testing::internal::CaptureStderr();
    const int answer = use();
    const std::string line = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, 1);  // OK, the default button
    EXPECT_NE(line.find("layer test: from a module [OK/Cancel] -> OK"), std::string::npos) << line;
    ASSERT_TRUE(Unload(handle)) << LastError(kModule);
    for (const std::string& layer : layers) EXPECT_TRUE(Loaded(layer)) << layer << " was unloaded with the module";
  }
#if defined(_WIN32)
  // The module itself goes: only the layers stay. (On Linux the sanitizers'
  // runtime keeps a closed library mapped, so there this is not asked.)
  EXPECT_FALSE(Loaded(kModule));
#endif
}

}  // namespace
