// The plugin in a process without host functions, and the exported surface of
// the shared library.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "WendlePluginInterface.h"
#include "morvanewizard.h"
#include "ornaccess.h"

namespace {

void expectAllEntriesEmpty() {
  ASSERT_EQ(ornaccess::entryCount(), 150u);
  for (std::size_t i = 0; i < ornaccess::entryCount(); ++i)
    EXPECT_EQ(ornaccess::entryAddress(i), nullptr) << ornaccess::entryName(i);
}

TEST(NoHost, BindingFailsAndWritesNoEntry) {
  EXPECT_FALSE(InitOrnAccess());
  expectAllEntriesEmpty();
  EXPECT_FALSE(InitOrnAccess());
  expectAllEntriesEmpty();
}

TEST(NoHost, PluginRefusesToStartAndNeverCallsAnEmptyEntry) {
  std::unique_ptr<WendlePluginInterface> plugin(createPlugin());
  EXPECT_FALSE(plugin->initPlugin());
  // A host must not call execute after a failed start; if it does, nothing happens.
  EXPECT_TRUE(plugin->execute());
}

class SharedLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    library = dlopen(MORVANE_PLUGIN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
  }
  // The library stays loaded: the process may still hold its objects.
  void* library = nullptr;
};

TEST_F(SharedLibrary, ExportsThePluginSurfaceUnderItsNames) {
  for (const char* name : {"getPluginName", "getPluginDescription", "getAuthor", "getHelpFile",
                           "getPluginVersion", "getGUIScript", "createPlugin",
                           // InitOrnAccess(), checkVersionGreaterEqualVersion(int x6)
                           "_Z13InitOrnAccessv", "_Z31checkVersionGreaterEqualVersioniiiiii",
                           // morvane's constructor, destructors, execute and initPlugin
                           "_ZN7morvaneC1Ev", "_ZN7morvaneC2Ev", "_ZN7morvaneD0Ev",
                           "_ZN7morvaneD1Ev", "_ZN7morvane7executeEv", "_ZN7morvane10initPluginEv"})
    EXPECT_NE(dlsym(library, name), nullptr) << name;
}

TEST_F(SharedLibrary, KeepsTheHostTableAndItsCallsInternal) {
  // A visible entry would be found by the plugin's own lookup of host functions.
  for (std::size_t i = 0; i < ornaccess::entryCount(); ++i)
    EXPECT_EQ(dlsym(library, ornaccess::entryName(i)), nullptr) << ornaccess::entryName(i);
  for (const char* name : {"_ZN9ornaccess7logTextEPKc", "_ZN9ornaccess10entryCountEv",
                           "_ZN9ornaccess15getOpenFileNameEPKcS1_S1_Pcm"})
    EXPECT_EQ(dlsym(library, name), nullptr) << name;
}

TEST_F(SharedLibrary, RefusesToStartWithoutAHost) {
  using CreateFn = WendlePluginInterface* (*)();
  const auto create = reinterpret_cast<CreateFn>(dlsym(library, "createPlugin"));
  ASSERT_NE(create, nullptr);
  std::unique_ptr<WendlePluginInterface> plugin(create());
  EXPECT_FALSE(plugin->initPlugin());
}

}  // namespace
