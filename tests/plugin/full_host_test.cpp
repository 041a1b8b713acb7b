// The plugin in a host that exports all eight functions it calls. The fake
// host records every call, so tests check the exact sequence of host calls.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "WendlePluginInterface.h"
#include "morvanewizard.h"
#include "ornaccess.h"
#include "wizard_requests.h"

namespace {

// Every array allocation of this program, counted, so that a test sees which
// of the plugin's request buffers outlive a request, and how large they are.
// A memory checker such as Valgrind puts its own operators in place of these
// (never inlined, so that it can, consistently); `counted()` then says false.
struct ArrayBlocks {
  // Blocks handed out by new[] and not yet released; tests compare differences, as blocks from
  // elsewhere may be included.
  long live = 0;
  const void* last = nullptr;
  // The size that was asked for, which stays 0 for an empty array even though one byte is
  // allocated.
  std::size_t lastSize = 0;
};
ArrayBlocks arrayBlocks;

}  // namespace

__attribute__((noinline)) void* operator new[](std::size_t size) {
  // malloc(0) may return null, which would look like running out of memory, so at least one byte
  // is requested.
  void* const block = std::malloc(size != 0 ? size : 1);
  // Throws before the counters change, so a failed allocation leaves no trace in them.
  if (block == nullptr) throw std::bad_alloc();
  ++arrayBlocks.live;
  arrayBlocks.last = block;
  arrayBlocks.lastSize = size;
  return block;
}
__attribute__((noinline)) void operator delete[](void* block) noexcept {
  // Deleting a null array pointer is legal and must not lower the count.
  if (block == nullptr) return;
  --arrayBlocks.live;
  std::free(block);
}
// The compiler may choose this sized form for a delete[] expression, so it forwards to the other
// one to keep the count right.
__attribute__((noinline)) void operator delete[](void* block, std::size_t) noexcept {
  operator delete[](block);
}

namespace {

// Whether the operators above are the ones in use. The probe escapes through
// a volatile, so the compiler cannot drop the allocation.
bool counted() {
  static char* volatile probe;
  // Compares with the count from just before the probe, so blocks already alive do not matter. The
  // probe is released again, which leaves the count as it was.
  const long before = arrayBlocks.live;
  probe = new char[1];
  const bool seen = arrayBlocks.live == before + 1;
  delete[] probe;
  return seen;
}

}  // namespace

namespace {

// Holds both what the fake host answers and what it was told. Assigning a fresh FakeHost restores
// the defaults, empties the records and frees the kept buffers.
struct FakeHost {
  int major = 2, minor = 5, sub = 0;
  std::vector<std::string> calls;
  std::map<std::string, std::string> strings;
  std::map<std::string, int> ints;
  int dialogResult = 1;
  std::string dialogPath = "/data/study/run1.fmr";
  // Emulates a host that fills the whole buffer and writes no terminator.
  std::string fillParameter;
  bool fillPath = false;
  // The name buffers the plugin hands over, kept as a host may keep them and
  // released with this host.
  std::vector<std::unique_ptr<char[]>> kept;
};

// The host functions are plain C functions without a context argument, so they reach their state
// through this one object. Tests must reset it before they rely on its contents.
FakeHost fake;

}  // namespace

extern "C" {

// C linkage keeps the function names undecorated, so that they can be found by the exact texts in
// the binding's table.
void ornGetVersionOfTessaroOrn(int* major, int* minor, int* sub) {
  fake.calls.push_back("version");
  *major = fake.major;
  *minor = fake.minor;
  *sub = fake.sub;
}
void ornShowLogTab() { fake.calls.push_back("showLogTab"); }
void ornLogText(const char* text) { fake.calls.push_back(std::string("log ") + text); }
void ornMessageBox(const char* text) { fake.calls.push_back(std::string("messageBox ") + text); }
// Records the read first, then answers. A parameter that was not set reads as an empty text,
// because the map lookup creates an empty entry. Values put in strings must fit the caller's
// buffer together with their terminator.
void ornGetStringParameter(const char* name, char* buffer) {
  fake.calls.push_back(std::string("get ") + name);
  // While fillParameter is empty it matches no parameter name, so this branch stays off by
  // default.
  if (fake.fillParameter == name) {
    std::memset(buffer, 'x', morvane_request::kTextBufferSize);
    return;
  }
  std::strcpy(buffer, fake.strings[name].c_str());
}
// Copies the value for later checks and also takes ownership of the pointer, except for ErrorMsg.
// Every other value must therefore come from new[] and be handed over just once, since kept
// releases it with delete[].
void ornSetStringParameter(const char* name, const char* value) {
  fake.calls.push_back(std::string("set ") + name + "=" + value);
  fake.strings[name] = value;
  if (std::strcmp(name, "ErrorMsg") != 0) fake.kept.emplace_back(const_cast<char*>(value));
}
void ornSetIntParameter(const char* name, int value) {
  fake.calls.push_back(std::string("set ") + name + "=" + std::to_string(value));
  fake.ints[name] = value;
}
// Joins title, start directory and filter with bars, so an empty start directory shows up as two
// bars in a row. The buffer is left untouched when the result is not 1, unless fillPath is set.
int ornGetOpenFileName(const char* title, const char* startDirectory, const char* filter,
                       char* buffer) {
  fake.calls.push_back(std::string("dialog ") + title + "|" + startDirectory + "|" + filter);
  // Filling takes priority over dialogResult, but the returned value is still dialogResult, so a
  // test needs 1 there to have the text treated as a chosen path.
  if (fake.fillPath)
    std::memset(buffer, 'y', morvane_request::kPathBufferSize);
  else if (fake.dialogResult == 1)
    std::strcpy(buffer, fake.dialogPath.c_str());
  return fake.dialogResult;
}

}  // extern "C"

namespace {

using Calls = std::vector<std::string>;

// Includes the prefix that the fake message box adds, so it can be compared with a recorded call
// directly.
const char* const kRefusal =
    "messageBox Can not execute this plugin - TessaroOrn version 2.4.1 or higher required.";

// Gives each test a started plugin and a fresh host whose call list is empty.
class FullHost : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before the plugin is made, because the previous fixture's plugin logs to the shared
    // host when it is destroyed, and that entry must not leak into this test.
    fake = FakeHost();
    plugin.reset(createPlugin());
    ASSERT_TRUE(plugin->initPlugin());
    // Drops the calls made during startup, so that tests see just those of their own requests.
    fake.calls.clear();
  }
  // Sets the two parameters the script sets before a request and runs it.
  Calls request(const std::string& command, const std::string& fileType = "Any file (*.*)") {
    // Writes to the map directly rather than through the host function, so the setup does not
    // appear among the recorded calls.
    fake.strings["Command"] = command;
    fake.strings["FileType"] = fileType;
    fake.calls.clear();
    EXPECT_TRUE(plugin->execute());
    // Returns a copy, which stays valid when the next request clears the list.
    return fake.calls;
  }
  std::unique_ptr<WendlePluginInterface> plugin;
};

TEST(Descriptors, AreTheFixedTexts) {
  EXPECT_STREQ(getPluginName(), "morvanewizard (v1.3)");
  EXPECT_STREQ(getPluginDescription(), "Plugin to process multiple Tessaro files<br>");
  EXPECT_STREQ(getAuthor(), "<i>Morvane Team</i>, Morvane Project");
  ASSERT_NE(getHelpFile(), nullptr);
  EXPECT_STREQ(getHelpFile(), "");
  EXPECT_STREQ(getPluginVersion(), "1.3");
  EXPECT_STREQ(getGUIScript(), "morvanewizard_v13.js");
  // Constant texts: the same storage on every call.
  EXPECT_EQ(getPluginName(), getPluginName());
}

TEST(Descriptors, CreatePluginMakesIndependentMorvaneObjects) {
  std::unique_ptr<WendlePluginInterface> a(createPlugin()), b(createPlugin());
  EXPECT_NE(dynamic_cast<morvane*>(a.get()), nullptr);
  EXPECT_NE(a.get(), b.get());
}

// The first field that differs decides: 3.0.0 passes against 2.4.1 although its minor is lower,
// and 2.3.9 fails although its last field is higher. Negative fields are compared as ordinary
// numbers.
TEST(CheckVersion, ComparesFieldByFieldFromTheMajorDown) {
  struct Case {
    int v[3], required[3];
    bool expected;
  };
  const Case cases[] = {
      {{2, 4, 1}, {2, 4, 1}, true},   {{0, 0, 0}, {0, 0, 0}, true},
      {{2, 4, 0}, {2, 4, 1}, false},  {{3, 0, 0}, {2, 4, 1}, true},
      {{2, 5, 0}, {2, 4, 1}, true},   {{2, 3, 9}, {2, 4, 1}, false},
      {{1, 9, 9}, {2, 4, 1}, false},  {{2, 4, 7}, {2, 4, 1}, true},
      {{2, 4, -1}, {2, 4, 0}, false}, {{-1, 9, 9}, {0, 0, 0}, false},
      {{2, 4, 1}, {2, 4, -5}, true},  {{10, 0, 0}, {9, 99, 99}, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(checkVersionGreaterEqualVersion(c.v[0], c.v[1], c.v[2], c.required[0], c.required[1],
                                              c.required[2]),
              c.expected)
        << c.v[0] << "." << c.v[1] << "." << c.v[2] << " against " << c.required[0] << "."
        << c.required[1] << "." << c.required[2];
}

// A refused host sees the version query and the message box but no log tab or log text, so the
// version test has to come before any other host call.
TEST(InitPlugin, AcceptsHostsFrom241OnAndRefusesOlderOnes) {
  struct Case {
    int major, minor, sub;
    bool accepted;
  };
  const Case cases[] = {{2, 4, 1, true},  {2, 5, 0, true},  {3, 0, 0, true}, {2, 4, 7, true},
                        {2, 4, 0, false}, {2, 3, 9, false}, {1, 9, 9, false}};
  for (const Case& c : cases) {
    fake = FakeHost();
    fake.major = c.major;
    fake.minor = c.minor;
    fake.sub = c.sub;
    morvane plugin;
    const bool started = plugin.initPlugin();
    const Calls expected = c.accepted
                               ? Calls{"version", "showLogTab", "log Running morvanewizard..."}
                               : Calls{"version", kRefusal};
    EXPECT_EQ(started, c.accepted) << c.major << "." << c.minor << "." << c.sub;
    EXPECT_EQ(fake.calls, expected) << c.major << "." << c.minor << "." << c.sub;
  }
}

TEST(InitPlugin, BindsAndTestsAfreshOnEveryCall) {
  fake = FakeHost();
  morvane plugin;
  EXPECT_TRUE(plugin.initPlugin());
  // Lowers the host to 2.3.0, below the required 2.4.1. The same object must now refuse, which
  // shows that the earlier success is not remembered.
  fake.minor = 3;
  EXPECT_FALSE(plugin.initPlugin());
  EXPECT_EQ(fake.calls,
            (Calls{"version", "showLogTab", "log Running morvanewizard...", "version", kRefusal}));
}

// Just the first object was started, yet both must log. The farewell therefore cannot depend on
// whether that particular object ran initPlugin.
TEST(Destructor, LogsOnceForEveryDestroyedObject) {
  fake = FakeHost();
  WendlePluginInterface* first = createPlugin();
  WendlePluginInterface* second = createPlugin();
  ASSERT_TRUE(first->initPlugin());
  fake.calls.clear();
  delete first;
  delete second;
  EXPECT_EQ(fake.calls, (Calls{"log morvaneplugin finished!", "log morvaneplugin finished!"}));
}

TEST(Binding, FindsTheEightHostFunctionsAndNothingElse) {
  // The addresses are read from the table after binding, so this call has to succeed first.
  ASSERT_TRUE(InitOrnAccess());
  const std::map<std::string, const void*> hostFunctions = {
      {"ornGetVersionOfTessaroOrn", reinterpret_cast<const void*>(&ornGetVersionOfTessaroOrn)},
      {"ornShowLogTab", reinterpret_cast<const void*>(&ornShowLogTab)},
      {"ornLogText", reinterpret_cast<const void*>(&ornLogText)},
      {"ornMessageBox", reinterpret_cast<const void*>(&ornMessageBox)},
      {"ornGetStringParameter", reinterpret_cast<const void*>(&ornGetStringParameter)},
      {"ornSetStringParameter", reinterpret_cast<const void*>(&ornSetStringParameter)},
      {"ornSetIntParameter", reinterpret_cast<const void*>(&ornSetIntParameter)},
      {"ornGetOpenFileName", reinterpret_cast<const void*>(&ornGetOpenFileName)},
  };
  ASSERT_EQ(ornaccess::entryCount(), 150u);
  EXPECT_STREQ(ornaccess::entryName(0), "ornGetVersionOfTessaroOrn");
  std::set<std::string> names;
  for (std::size_t i = 0; i < ornaccess::entryCount(); ++i) {
    const std::string name = ornaccess::entryName(i);
    // A search from the end limited to position 0 succeeds just when the name starts with the
    // prefix.
    EXPECT_EQ(name.rfind("orn", 0), 0u) << name;
    EXPECT_TRUE(names.insert(name).second) << "twice in the table: " << name;
    const auto host = hostFunctions.find(name);
    // Of the 150 entries, the 142 that this program does not define must stay null after binding.
    const void* expected = host != hostFunctions.end() ? host->second : nullptr;
    EXPECT_EQ(ornaccess::entryAddress(i), expected) << name;
  }
  // Checks the other direction: the loop above would not notice if one of the eight functions were
  // absent from the table.
  for (const auto& [name, address] : hostFunctions) EXPECT_EQ(names.count(name), 1u) << name;
}

// The host functions in the order in which they are looked up; the first is
// the one the binding requires.
const char* const kLookupOrder[] = {
    "ornGetVersionOfTessaroOrn",
    "ornGetTessaroOrnPath",
    "ornGetPluginsPath",
    "ornShowLogPane",
    "ornShowLogTab",
    "ornLogText",
    "ornMessageBox",
    "ornYesNoMessageBox",
    "ornGetIntegerInput",
    "ornGetFloatInput",
    "ornGetTextInput",
    "ornGetOpenFileName",
    "ornGetSaveFileName",
    "ornUpdateActiveWindow",
    "ornShowBusyCursor",
    "ornStopBusyCursor",
    "ornGetNumberOfDocsInWorkspace",
    "ornGetDocumentType",
    "ornGetDocumentTypeName",
    "ornGetIDOfCurrentDocument",
    "ornSetAsCurrentDocument",
    "ornCalculateIAMatrix",
    "ornGetTRFParametersFromVolumeToolsDlg",
    "ornGetHeaderOfCurrentFMR",
    "ornSetHeaderOfCurrentFMR",
    "ornGetSTCFloatDataOfCurrentFMR",
    "ornGetSTCIntDataOfCurrentFMR",
    "ornGetSTCDataOfCurrentFMR",
    "ornSaveFMR",
    "ornSaveFMRAndSTC",
    "ornGetScannerPositionHeaderOfCurrentFMR",
    "ornSetScannerPositionHeaderOfCurrentFMR",
    "ornGetHeaderOfCurrentDMR",
    "ornSetHeaderOfCurrentDMR",
    "ornGetDWIFloatDataOfCurrentDMR",
    "ornGetDWIIntDataOfCurrentDMR",
    "ornGetDWIDataOfCurrentDMR",
    "ornConvertDWIFormatOfCurrentDMR",
    "ornSaveDMR",
    "ornSaveDMRAndDWI",
    "ornGetCurrentVMR",
    "ornGetMainHeaderOfCurrentVMR",
    "ornSetMainHeaderOfCurrentVMR",
    "ornGetScannerPositionHeaderOfCurrentVMR",
    "ornSetScannerPositionHeaderOfCurrentVMR",
    "ornGetPastTransformationsHeaderOfCurrentVMR",
    "ornSetPastTransformationsHeaderOfCurrentVMR",
    "ornReframeCurrentVMR",
    "ornGetCrossPositionOfCurrentVMR",
    "ornGetNRVMPsOfCurrentVMR",
    "ornGetNRVMPOfCurrentVMR",
    "ornSetNRVMPParametersOfCurrentVMR",
    "ornLoadNRVMPsToCurrentVMR",
    "ornSaveNRVMPsOfCurrentVMR",
    "ornCreateNRVMPsForCurrentVMR",
    "ornDeleteNRVMPsOfCurrentVMR",
    "ornSetNRVMPsParamsDisplayRange",
    "ornGetARVMPsOfCurrentVMR",
    "ornGetARVMPOfCurrentVMR",
    "ornSetARVMPParametersOfCurrentVMR",
    "ornLoadARVMPsToCurrentVMR",
    "ornSaveARVMPsOfCurrentVMR",
    "ornCreateARVMPsForCurrentVMR",
    "ornDeleteARVMPsOfCurrentVMR",
    "ornLinkVTCToCurrentVMR",
    "ornCreateVTCForCurrentVMR",
    "ornGetHeaderOfVTCOfCurrentVMR",
    "ornSetHeaderOfVTCOfCurrentVMR",
    "ornGetVTCOfCurrentVMR",
    "ornGetVTCFloatDataOfCurrentVMR",
    "ornGetVTCIntDataOfCurrentVMR",
    "ornSetVTCParametersOfCurrentVMR",
    "ornSaveVTCOfCurrentVMR",
    "ornClearMultiVTCAnalysis",
    "ornAddVTCRefForMultiVTCAnalysis",
    "ornGetVoxelTimeCourseOfVTC",
    "ornGetVoxelTimeCourseOfVTCs",
    "ornGetVoxelCoordsTimeCourseOfVTC",
    "ornGetVoxelCoordsTimeCourseOfVTCs",
    "ornGetGLMOfCurrentVMR",
    "ornLoadMaskToCurrentVMR",
    "ornGetMaskOfCurrentVMR",
    "ornGetScene",
    "ornGetCurrentSRF",
    "ornReleaseSRFAccess",
    "ornSaveCurrentSRF",
    "ornSetCurrentSRF",
    "ornLinkMTCToCurrentSRF",
    "ornGetMTCOfCurrentSRF",
    "ornSetMTCParametersOfCurrentSRF",
    "ornCreateMTCForCurrentSRF",
    "ornSaveMTCOfCurrentSRF",
    "ornClearMultiMTCRefsOfCurrentSRF",
    "ornAddMultiMTCRefToCurrentSRF",
    "ornGetVertexTimeCourseOfMTC",
    "ornGetVertexTimeCourseOfAllMTCs",
    "ornGetSMPsOfCurrentSRF",
    "ornGetSMPOfCurrentSRF",
    "ornSetSMPParametersOfCurrentSRF",
    "ornLoadSMPsToCurrentSRF",
    "ornSaveSMPsOfCurrentSRF",
    "ornCreateSMPForCurrentSRF",
    "ornDeleteSMPsOfCurrentSRF",
    "ornOverlaySMPsOnSRF",
    "ornGetSSMOfCurrentSRF",
    "ornLoadSSMToCurrentSRF",
    "ornSaveSSMOfCurrentSRF",
    "ornCreateSSMForCurrentSRF",
    "ornDeleteSSMOfCurrentSRF",
    "ornClearProtocol",
    "ornLoadProtocol",
    "ornSaveProtocol",
    "ornGetProtocol",
    "ornSetProtocol",
    "ornGetProtocolCondition",
    "ornAddProtocolCondition",
    "ornAddProtocolConditionInterval",
    "ornClearDesignMatrix",
    "ornAddPredictor",
    "ornSetPredictorValuesFromCondition",
    "ornSetPredictorValuesFromConditionName",
    "ornApplyTwoGammaHRFToPredictor",
    "ornApplyTwoGammaHRFToPredictorWithName",
    "ornApplyBoyntonHRFToPredictor",
    "ornApplyBoyntonHRFToPredictorWithName",
    "ornGetPredictor",
    "ornGetPredictorByName",
    "ornLoadSingleStudyGLMDesignMatrix",
    "ornSaveSingleStudyGLMDesignMatrix",
    "ornLoadVOIs",
    "ornSaveVOIs",
    "ornGetVOIs",
    "ornGetVOI",
    "ornLoadPOIs",
    "ornSavePOIs",
    "ornGetPOIs",
    "ornGetPOI",
    "ornGetStringParameter",
    "ornGetIntParameter",
    "ornGetFloatParameter",
    "ornSetStringParameter",
    "ornSetIntParameter",
    "ornSetFloatParameter",
    "ornGetDlgStringParameter",
    "ornGetDlgIntegerParameter",
    "ornGetDlgFloatParameter",
    "ornSetDlgStringOutputParameter",
    "ornSetDlgIntegerOutputParameter",
    "ornSetDlgFloatOutputParameter",
    "ornLaunchICADialog",
};

TEST(Binding, LooksUpTheHostNamesInTheirFixedOrder) {
  // Stops the test on a length mismatch, since the loop would otherwise index past the end of the
  // shorter list.
  ASSERT_EQ(ornaccess::entryCount(), std::size(kLookupOrder));
  for (std::size_t i = 0; i < ornaccess::entryCount(); ++i)
    EXPECT_STREQ(ornaccess::entryName(i), kLookupOrder[i]) << "entry " << i;
}

// Binding again must neither clear entries nor change them, so the addresses are saved after the
// first call and compared after the second.
TEST(Binding, TwiceGivesTheSameEntriesAsOnce) {
  ASSERT_TRUE(InitOrnAccess());
  std::vector<const void*> once;
  for (std::size_t i = 0; i < ornaccess::entryCount(); ++i)
    once.push_back(ornaccess::entryAddress(i));
  ASSERT_TRUE(InitOrnAccess());
  for (std::size_t i = 0; i < ornaccess::entryCount(); ++i)
    EXPECT_EQ(ornaccess::entryAddress(i), once[i]) << ornaccess::entryName(i);
}

using CommandRow = morvane_test::WizardRequest;

// Runs each command with a chosen file, a cancelled dialog and an unexpected result of 2, which
// must be treated like a cancel. The order of writes is checked too: the name comes before ErrorNr
// on success, and ErrorNr comes before ErrorMsg on failure.
TEST_F(FullHost, EachCommandReadsBothParametersThenShowsItsDialogAndWritesItsResult) {
  const std::string fileType = "Tessaro functional project (*.fmr)";
  for (const CommandRow& row : morvane_test::kWizardRequests) {
    for (int result : {1, 0, 2}) {
      fake.dialogResult = result;
      // A row without a filter of its own takes the FileType parameter; the other rows must ignore
      // that parameter even though it is still read.
      const std::string filter = row.filter != nullptr ? row.filter : fileType;
      Calls expected = {"get Command", "get FileType",
                        std::string("dialog ") + row.title + "||" + filter};
      if (result == 1) {
        expected.push_back(std::string("set ") + row.nameParameter + "=" + fake.dialogPath);
        expected.push_back("set ErrorNr=0");
      } else {
        expected.push_back("set ErrorNr=-1");
        expected.push_back("set ErrorMsg=No file selected");
      }
      EXPECT_EQ(request(row.command, fileType), expected) << row.command << " result " << result;
    }
  }
}

TEST_F(FullHost, ParametersOfEarlierRequestsSurviveLaterOnes) {
  // Plants an old error text, so that a successful request that cleared or replaced it would be
  // noticed.
  fake.strings["ErrorMsg"] = "No file selected";
  fake.dialogPath = "/data/run1.fmr";
  request("GetFileName");
  fake.dialogPath = "/data/run2.fmr";
  request("GetTargetFileName");
  EXPECT_EQ(fake.strings["Filename"], "/data/run1.fmr");
  EXPECT_EQ(fake.strings["TargetFilename"], "/data/run2.fmr");
  EXPECT_EQ(fake.strings["ErrorMsg"], "No file selected");  // success leaves it alone
  EXPECT_EQ(fake.ints["ErrorNr"], 0);
  fake.dialogResult = 0;
  request("GetTextFileName");
  EXPECT_EQ(fake.strings["Filename"], "/data/run1.fmr");  // failure keeps the names
  EXPECT_EQ(fake.ints["ErrorNr"], -1);
}

// Command names must match exactly: other letter case, extra blanks, a shortened or lengthened
// name and an empty text all end after the two reads, with no dialog and no result.
TEST_F(FullHost, UnknownCommandsAreIgnoredAfterTheTwoReads) {
  for (const char* command : {"getfilename", "GETTARGETFILENAME", "GetFileName ", " GetFileName",
                              "GetFile", "GetTextFileNames", ""}) {
    EXPECT_EQ(request(command), (Calls{"get Command", "get FileType"})) << '"' << command << '"';
  }
  // Not even ErrorNr is written, so a script cannot tell an ignored command from the parameters
  // alone.
  EXPECT_TRUE(fake.ints.empty());
}

TEST_F(FullHost, ValuesThatFillABufferAreCutAtItsLastByte) {
  // A filter of exactly the buffer's capacity passes whole.
  const std::string longest(morvane_request::kTextBufferSize - 1, 'f');
  EXPECT_EQ(request("GetFileName", longest)[2], "dialog Please select the source file||" + longest);

  // A host that fills the buffer without a terminator: the plugin stops at the buffer's end.
  fake.fillParameter = "FileType";
  EXPECT_EQ(request("GetFileName")[2], "dialog Please select the source file||" +
                                           std::string(morvane_request::kTextBufferSize - 1, 'x'));
  // A command made of filler characters matches nothing, so just the two reads remain and no
  // dialog opens.
  fake.fillParameter = "Command";
  EXPECT_EQ(request("GetFileName").size(), 2u);

  fake.fillParameter.clear();
  // dialogResult is still 1 here, so the unterminated path counts as chosen. One byte of the
  // buffer goes to the terminator, which leaves kPathBufferSize - 1 characters.
  fake.fillPath = true;
  request("GetTextFileName");
  EXPECT_EQ(fake.strings["Filename"], std::string(morvane_request::kPathBufferSize - 1, 'y'));
}

TEST_F(FullHost, AFullLinuxPathIsHandedBackWhole) {
  // The slash and the filler make kPathBufferSize - 1 characters, so with its terminator the path
  // fills the buffer exactly.
  fake.dialogPath = "/" + std::string(morvane_request::kPathBufferSize - 2, 'p');
  request("GetTargetFileName");
  EXPECT_EQ(fake.strings["TargetFilename"], fake.dialogPath);
}

// Strings and vectors with the default allocator use the non-array operator new, so their growth
// during a request does not disturb these counts.
TEST_F(FullHost, OnlyAChosenPathOutlivesItsRequestInABufferOfItsOwnSize) {
  struct Case {
    const char* what;
    int result;
    std::string path;
  };
  const Case cases[] = {
      {"cancelled", 0, ""},
      {"result 2", 2, ""},
      {"a short path", 1, "/data/run1.fmr"},
      {"an empty path", 1, ""},
      {"a full Linux path", 1, "/" + std::string(morvane_request::kPathBufferSize - 2, 'p')},
  };
  if (!counted())
    GTEST_SKIP() << "a memory checker replaces operator new[]; counted in the other builds";
  for (const Case& c : cases) {
    fake.dialogResult = c.result;
    fake.dialogPath = c.path;
    // Taken anew for each case, because buffers kept from earlier cases stay alive until the host
    // is reset.
    const std::size_t keptBefore = fake.kept.size();
    const long liveBefore = arrayBlocks.live;
    request("GetTextFileName");
    if (c.result != 1) {
      EXPECT_EQ(arrayBlocks.live, liveBefore) << c.what << ": the dialog buffer is released";
      EXPECT_EQ(fake.kept.size(), keptBefore) << c.what;
      continue;
    }
    // Has to stop the test on failure, because back() on an empty list below would be undefined.
    ASSERT_EQ(fake.kept.size(), keptBefore + 1) << c.what;
    EXPECT_EQ(arrayBlocks.live, liveBefore + 1) << c.what << ": only the path the host got stays";
    EXPECT_EQ(arrayBlocks.last, fake.kept.back().get()) << c.what;
    // The kept block fits the text rather than the dialog buffer: "/data/run1.fmr" has 14
    // characters and needs 15 bytes, and an empty path still needs 1.
    EXPECT_EQ(arrayBlocks.lastSize, c.path.size() + 1) << c.what;
    EXPECT_EQ(fake.strings["Filename"], c.path) << c.what;
  }
}

}  // namespace
