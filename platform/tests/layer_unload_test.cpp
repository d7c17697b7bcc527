// The platform layers keep their process-wide state once loaded: a layer that
// came in with a module stays when the module is unloaded, so loading and
// unloading a module again and again (as CoFreeUnusedLibraries does) neither
// loses the state nor leaks a new copy of it each time.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

bool Loaded(const std::string& library) {
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);  // the reference NOLOAD took
  return true;
}

TEST(PlatformLayers, StayLoadedWhenTheModuleThatBroughtThemIsUnloaded) {
  const char* lib = std::getenv("TOVEK_LIB");
  ASSERT_NE(lib, nullptr);
  const std::string module = std::string(lib) + "/libtovek_test_layer_user.so";
  const std::string layers[] = {std::string(lib) + "/libtovek_msgbox.so", std::string(lib) + "/libtovek_parallel.so",
                                std::string(lib) + "/libtovek_time.so"};
  for (const std::string& layer : layers) ASSERT_FALSE(Loaded(layer)) << layer << ": the host must not link it";

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto use = reinterpret_cast<int (*)()>(dlsym(handle, "TovekTestUseLayers"));
    ASSERT_NE(use, nullptr) << dlerror();
    testing::internal::CaptureStderr();
    const int answer = use();
    const std::string line = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, 1);  // OK, the default button
    EXPECT_NE(line.find("layer test: from a module [OK/Cancel] -> OK\n"), std::string::npos) << line;
    ASSERT_EQ(dlclose(handle), 0);
    for (const std::string& layer : layers) EXPECT_TRUE(Loaded(layer)) << layer << " was unloaded with the module";
  }
}

}  // namespace
