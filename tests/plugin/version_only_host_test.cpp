// The plugin in a host that exports only ornGetVersionOfTessaroOrn: binding
// succeeds, the other entries stay empty, and no call goes through them.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "WendlePluginInterface.h"
#include "morvanewizard.h"
#include "ornaccess.h"

namespace {
int hostMinor = 5;
}

extern "C" void ornGetVersionOfTessaroOrn(int* major, int* minor, int* sub) {
  *major = 2;
  *minor = hostMinor;
  *sub = 0;
}

namespace {

TEST(VersionOnlyHost, BindsOnlyTheVersionFunction) {
  ASSERT_TRUE(InitOrnAccess());
  ASSERT_EQ(ornaccess::entryCount(), 150u);
  EXPECT_EQ(ornaccess::entryAddress(0), reinterpret_cast<const void*>(&ornGetVersionOfTessaroOrn));
  for (std::size_t i = 1; i < ornaccess::entryCount(); ++i)
    EXPECT_EQ(ornaccess::entryAddress(i), nullptr) << ornaccess::entryName(i);
}

// Calling through an empty entry would crash; every step here must return.
TEST(VersionOnlyHost, WholeLifecycleRunsWithoutTheSevenOptionalFunctions) {
  for (int minor : {5, 3}) {
    hostMinor = minor;
    std::unique_ptr<WendlePluginInterface> plugin(createPlugin());
    EXPECT_EQ(plugin->initPlugin(), minor == 5);  // log view, log and refusal are skipped
    EXPECT_TRUE(plugin->execute());
  }
  hostMinor = 5;
}

TEST(VersionOnlyHost, MissingFunctionsHaveTheirDocumentedStandIns) {
  ASSERT_TRUE(InitOrnAccess());
  char text[16] = "left over";
  ornaccess::getStringParameter("Command", text, sizeof text);
  EXPECT_STREQ(text, "");  // no reader: the empty string

  char path[16] = "untouched";
  EXPECT_EQ(ornaccess::getOpenFileName("title", "", "Any (*.*)", path, sizeof path), 0);
  EXPECT_STREQ(path, "untouched");  // no dialog: no file chosen

  ornaccess::showLogTab();
  ornaccess::logText("skipped");
  ornaccess::messageBox("skipped");
  ornaccess::setStringParameter("Filename", "skipped");
  ornaccess::setIntParameter("ErrorNr", 0);
  int major = 0, minor = 0, sub = 0;
  EXPECT_TRUE(ornaccess::getVersion(&major, &minor, &sub));
  EXPECT_EQ(major * 100 + minor * 10 + sub, 250);
}

}  // namespace
