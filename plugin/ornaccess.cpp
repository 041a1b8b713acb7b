// The host function table and every call through it.
//
// One file-static pointer per host function, named as the function it holds.
// Internal linkage matters: an entry visible outside this file would itself be
// found by the lookup below, and the plugin would then call a variable.

#include "ornaccess.h"

#include <dlfcn.h>

#include "host_binding.h"

namespace {

using VersionFn = void (*)(int*, int*, int*);
using VoidFn = void (*)();
using TextFn = void (*)(const char*);
using GetStringFn = void (*)(const char*, char*);
using SetStringFn = void (*)(const char*, const char*);
using SetIntFn = void (*)(const char*, int);
using OpenFileFn = int (*)(const char*, const char*, const char*, char*);
// Functions that are only stored; their signatures are the host's own.
using StoredFn = void (*)();

}  // namespace

// Every entry after the version function, in lookup order.
#define ORN_OPTIONAL_FUNCTIONS(X)                          \
  X(ornGetTessaroOrnPath, StoredFn)                        \
  X(ornGetPluginsPath, StoredFn)                           \
  X(ornShowLogPane, StoredFn)                              \
  X(ornShowLogTab, VoidFn)                                 \
  X(ornLogText, TextFn)                                    \
  X(ornMessageBox, TextFn)                                 \
  X(ornYesNoMessageBox, StoredFn)                          \
  X(ornGetIntegerInput, StoredFn)                          \
  X(ornGetFloatInput, StoredFn)                            \
  X(ornGetTextInput, StoredFn)                             \
  X(ornGetOpenFileName, OpenFileFn)                        \
  X(ornGetSaveFileName, StoredFn)                          \
  X(ornUpdateActiveWindow, StoredFn)                       \
  X(ornShowBusyCursor, StoredFn)                           \
  X(ornStopBusyCursor, StoredFn)                           \
  X(ornGetNumberOfDocsInWorkspace, StoredFn)               \
  X(ornGetDocumentType, StoredFn)                          \
  X(ornGetDocumentTypeName, StoredFn)                      \
  X(ornGetIDOfCurrentDocument, StoredFn)                   \
  X(ornSetAsCurrentDocument, StoredFn)                     \
  X(ornCalculateIAMatrix, StoredFn)                        \
  X(ornGetTRFParametersFromVolumeToolsDlg, StoredFn)       \
  X(ornGetHeaderOfCurrentFMR, StoredFn)                    \
  X(ornSetHeaderOfCurrentFMR, StoredFn)                    \
  X(ornGetSTCFloatDataOfCurrentFMR, StoredFn)              \
  X(ornGetSTCIntDataOfCurrentFMR, StoredFn)                \
  X(ornGetSTCDataOfCurrentFMR, StoredFn)                   \
  X(ornSaveFMR, StoredFn)                                  \
  X(ornSaveFMRAndSTC, StoredFn)                            \
  X(ornGetScannerPositionHeaderOfCurrentFMR, StoredFn)     \
  X(ornSetScannerPositionHeaderOfCurrentFMR, StoredFn)     \
  X(ornGetHeaderOfCurrentDMR, StoredFn)                    \
  X(ornSetHeaderOfCurrentDMR, StoredFn)                    \
  X(ornGetDWIFloatDataOfCurrentDMR, StoredFn)              \
  X(ornGetDWIIntDataOfCurrentDMR, StoredFn)                \
  X(ornGetDWIDataOfCurrentDMR, StoredFn)                   \
  X(ornConvertDWIFormatOfCurrentDMR, StoredFn)             \
  X(ornSaveDMR, StoredFn)                                  \
  X(ornSaveDMRAndDWI, StoredFn)                            \
  X(ornGetCurrentVMR, StoredFn)                            \
  X(ornGetMainHeaderOfCurrentVMR, StoredFn)                \
  X(ornSetMainHeaderOfCurrentVMR, StoredFn)                \
  X(ornGetScannerPositionHeaderOfCurrentVMR, StoredFn)     \
  X(ornSetScannerPositionHeaderOfCurrentVMR, StoredFn)     \
  X(ornGetPastTransformationsHeaderOfCurrentVMR, StoredFn) \
  X(ornSetPastTransformationsHeaderOfCurrentVMR, StoredFn) \
  X(ornReframeCurrentVMR, StoredFn)                        \
  X(ornGetCrossPositionOfCurrentVMR, StoredFn)             \
  X(ornGetNRVMPsOfCurrentVMR, StoredFn)                    \
  X(ornGetNRVMPOfCurrentVMR, StoredFn)                     \
  X(ornSetNRVMPParametersOfCurrentVMR, StoredFn)           \
  X(ornLoadNRVMPsToCurrentVMR, StoredFn)                   \
  X(ornSaveNRVMPsOfCurrentVMR, StoredFn)                   \
  X(ornCreateNRVMPsForCurrentVMR, StoredFn)                \
  X(ornDeleteNRVMPsOfCurrentVMR, StoredFn)                 \
  X(ornSetNRVMPsParamsDisplayRange, StoredFn)              \
  X(ornGetARVMPsOfCurrentVMR, StoredFn)                    \
  X(ornGetARVMPOfCurrentVMR, StoredFn)                     \
  X(ornSetARVMPParametersOfCurrentVMR, StoredFn)           \
  X(ornLoadARVMPsToCurrentVMR, StoredFn)                   \
  X(ornSaveARVMPsOfCurrentVMR, StoredFn)                   \
  X(ornCreateARVMPsForCurrentVMR, StoredFn)                \
  X(ornDeleteARVMPsOfCurrentVMR, StoredFn)                 \
  X(ornLinkVTCToCurrentVMR, StoredFn)                      \
  X(ornCreateVTCForCurrentVMR, StoredFn)                   \
  X(ornGetHeaderOfVTCOfCurrentVMR, StoredFn)               \
  X(ornSetHeaderOfVTCOfCurrentVMR, StoredFn)               \
  X(ornGetVTCOfCurrentVMR, StoredFn)                       \
  X(ornGetVTCFloatDataOfCurrentVMR, StoredFn)              \
  X(ornGetVTCIntDataOfCurrentVMR, StoredFn)                \
  X(ornSetVTCParametersOfCurrentVMR, StoredFn)             \
  X(ornSaveVTCOfCurrentVMR, StoredFn)                      \
  X(ornClearMultiVTCAnalysis, StoredFn)                    \
  X(ornAddVTCRefForMultiVTCAnalysis, StoredFn)             \
  X(ornGetVoxelTimeCourseOfVTC, StoredFn)                  \
  X(ornGetVoxelTimeCourseOfVTCs, StoredFn)                 \
  X(ornGetVoxelCoordsTimeCourseOfVTC, StoredFn)            \
  X(ornGetVoxelCoordsTimeCourseOfVTCs, StoredFn)           \
  X(ornGetGLMOfCurrentVMR, StoredFn)                       \
  X(ornLoadMaskToCurrentVMR, StoredFn)                     \
  X(ornGetMaskOfCurrentVMR, StoredFn)                      \
  X(ornGetScene, StoredFn)                                 \
  X(ornGetCurrentSRF, StoredFn)                            \
  X(ornReleaseSRFAccess, StoredFn)                         \
  X(ornSaveCurrentSRF, StoredFn)                           \
  X(ornSetCurrentSRF, StoredFn)                            \
  X(ornLinkMTCToCurrentSRF, StoredFn)                      \
  X(ornGetMTCOfCurrentSRF, StoredFn)                       \
  X(ornSetMTCParametersOfCurrentSRF, StoredFn)             \
  X(ornCreateMTCForCurrentSRF, StoredFn)                   \
  X(ornSaveMTCOfCurrentSRF, StoredFn)                      \
  X(ornClearMultiMTCRefsOfCurrentSRF, StoredFn)            \
  X(ornAddMultiMTCRefToCurrentSRF, StoredFn)               \
  X(ornGetVertexTimeCourseOfMTC, StoredFn)                 \
  X(ornGetVertexTimeCourseOfAllMTCs, StoredFn)             \
  X(ornGetSMPsOfCurrentSRF, StoredFn)                      \
  X(ornGetSMPOfCurrentSRF, StoredFn)                       \
  X(ornSetSMPParametersOfCurrentSRF, StoredFn)             \
  X(ornLoadSMPsToCurrentSRF, StoredFn)                     \
  X(ornSaveSMPsOfCurrentSRF, StoredFn)                     \
  X(ornCreateSMPForCurrentSRF, StoredFn)                   \
  X(ornDeleteSMPsOfCurrentSRF, StoredFn)                   \
  X(ornOverlaySMPsOnSRF, StoredFn)                         \
  X(ornGetSSMOfCurrentSRF, StoredFn)                       \
  X(ornLoadSSMToCurrentSRF, StoredFn)                      \
  X(ornSaveSSMOfCurrentSRF, StoredFn)                      \
  X(ornCreateSSMForCurrentSRF, StoredFn)                   \
  X(ornDeleteSSMOfCurrentSRF, StoredFn)                    \
  X(ornClearProtocol, StoredFn)                            \
  X(ornLoadProtocol, StoredFn)                             \
  X(ornSaveProtocol, StoredFn)                             \
  X(ornGetProtocol, StoredFn)                              \
  X(ornSetProtocol, StoredFn)                              \
  X(ornGetProtocolCondition, StoredFn)                     \
  X(ornAddProtocolCondition, StoredFn)                     \
  X(ornAddProtocolConditionInterval, StoredFn)             \
  X(ornClearDesignMatrix, StoredFn)                        \
  X(ornAddPredictor, StoredFn)                             \
  X(ornSetPredictorValuesFromCondition, StoredFn)          \
  X(ornSetPredictorValuesFromConditionName, StoredFn)      \
  X(ornApplyTwoGammaHRFToPredictor, StoredFn)              \
  X(ornApplyTwoGammaHRFToPredictorWithName, StoredFn)      \
  X(ornApplyBoyntonHRFToPredictor, StoredFn)               \
  X(ornApplyBoyntonHRFToPredictorWithName, StoredFn)       \
  X(ornGetPredictor, StoredFn)                             \
  X(ornGetPredictorByName, StoredFn)                       \
  X(ornLoadSingleStudyGLMDesignMatrix, StoredFn)           \
  X(ornSaveSingleStudyGLMDesignMatrix, StoredFn)           \
  X(ornLoadVOIs, StoredFn)                                 \
  X(ornSaveVOIs, StoredFn)                                 \
  X(ornGetVOIs, StoredFn)                                  \
  X(ornGetVOI, StoredFn)                                   \
  X(ornLoadPOIs, StoredFn)                                 \
  X(ornSavePOIs, StoredFn)                                 \
  X(ornGetPOIs, StoredFn)                                  \
  X(ornGetPOI, StoredFn)                                   \
  X(ornGetStringParameter, GetStringFn)                    \
  X(ornGetIntParameter, StoredFn)                          \
  X(ornGetFloatParameter, StoredFn)                        \
  X(ornSetStringParameter, SetStringFn)                    \
  X(ornSetIntParameter, SetIntFn)                          \
  X(ornSetFloatParameter, StoredFn)                        \
  X(ornGetDlgStringParameter, StoredFn)                    \
  X(ornGetDlgIntegerParameter, StoredFn)                   \
  X(ornGetDlgFloatParameter, StoredFn)                     \
  X(ornSetDlgStringOutputParameter, StoredFn)              \
  X(ornSetDlgIntegerOutputParameter, StoredFn)             \
  X(ornSetDlgFloatOutputParameter, StoredFn)               \
  X(ornLaunchICADialog, StoredFn)

// The version entry stands apart from the list because it alone decides whether binding succeeds;
// an empty row of the list does not.
static VersionFn ornGetVersionOfTessaroOrn = nullptr;
// Turns one row into one typed pointer: X(ornLogText, TextFn) becomes static TextFn ornLogText =
// nullptr. The null is in place before any code runs, so a wrapper called before InitOrnAccess
// finds an empty entry and not an indeterminate one.
#define ORN_DECLARE_ENTRY(name, type) static type name = nullptr;
// The same list is expanded here, in the lookup and in the view below, so a new row is declared,
// bound and listed at once. Rows typed StoredFn are bound but not called in this file. Before one
// is called, its row needs the function's real signature, because a call through a pointer of the
// wrong type is undefined behaviour.
ORN_OPTIONAL_FUNCTIONS(ORN_DECLARE_ENTRY)
#undef ORN_DECLARE_ENTRY

#define ORN_LOOKUP_ENTRY(name, type) name = reinterpret_cast<type>(dlsym(process, #name));

bool InitOrnAccess() {
  // The handle to the process's own symbols is never closed.
  void* const process = dlopen(nullptr, RTLD_LAZY);
  // This exit comes before any assignment, so a repeated call that fails here leaves the entries
  // of an earlier binding in place.
  if (process == nullptr) return false;
  ornGetVersionOfTessaroOrn =
      reinterpret_cast<VersionFn>(dlsym(process, "ornGetVersionOfTessaroOrn"));
  // Here the version entry is already null, while the optional entries are untouched: empty on a
  // first call, still holding their earlier addresses on a later one. A false result therefore
  // does not mean an empty table.
  if (ornGetVersionOfTessaroOrn == nullptr) return false;
  // The rest is optional: each result is stored as it comes, null or not.
  ORN_OPTIONAL_FUNCTIONS(ORN_LOOKUP_ENTRY)
  return true;
}

#undef ORN_LOOKUP_ENTRY

namespace ornaccess {

// The result says whether the host was called, not whether it filled the three numbers. initPlugin
// ignores it and starts from 0, 0, 0 instead: if nothing is written, 0 is below the required major
// number 2 and the version test refuses the host.
bool getVersion(int* major, int* minor, int* sub) {
  if (ornGetVersionOfTessaroOrn == nullptr) return false;
  ornGetVersionOfTessaroOrn(major, minor, sub);
  return true;
}

void showLogTab() {
  if (ornShowLogTab != nullptr) ornShowLogTab();
}

// The plugin's destructor logs through this function even when initPlugin failed or was never
// called. The test for an empty entry lets that last call pass without a bound host.
void logText(const char* text) {
  if (ornLogText != nullptr) ornLogText(text);
}

// initPlugin shows its refusal through this call and then returns false either way, so without the
// host's function the refusal still stands but no text appears.
void messageBox(const char* text) {
  if (ornMessageBox != nullptr) ornMessageBox(text);
}

// The order of the steps matters: an empty string first, the host's value over it, then a
// terminator in the last byte. size must be at least 1, since size - 1 would wrap round for 0.
// With the 1024 bytes that execute passes, the last step writes index 1023, so at most 1023
// characters are read back.
void getStringParameter(const char* name, char* buffer, std::size_t size) {
  // execute passes uninitialised local arrays. Clearing the first byte gives its strcmp a
  // terminated string to read even when the host's function is missing or writes nothing.
  buffer[0] = '\0';
  if (ornGetStringParameter != nullptr) ornGetStringParameter(name, buffer);
  // The host does not know the size; a value that fills the buffer is cut there.
  buffer[size - 1] = '\0';
}

// The pointer is handed on as it is, with no copy made here, so how long value must live depends
// on what the host does with it. execute allows for a host that keeps it by passing a heap copy of
// the path that it does not delete.
void setStringParameter(const char* name, const char* value) {
  if (ornSetStringParameter != nullptr) ornSetStringParameter(name, value);
}

// A skipped write is not reported, so the caller cannot tell it from a completed one. execute sets
// "ErrorNr" this way, to 0 after a chosen file and to -1 otherwise.
void setIntParameter(const char* name, int value) {
  if (ornSetIntParameter != nullptr) ornSetIntParameter(name, value);
}

// Unlike getStringParameter, this does not empty the buffer first, so its contents count only when
// the result is 1. execute tests for that before it measures and copies the path, and a new caller
// must do the same. size must be at least 1: with 4096 the terminator goes to index 4095, which
// leaves 4095 characters for the path.
int getOpenFileName(const char* title, const char* startDirectory, const char* filter, char* buffer,
                    std::size_t size) {
  // Returns before the buffer is touched, so not even its last byte is set. The buffer that
  // execute passes is still uninitialised at this point; the 0 sends it to the "No file selected"
  // branch, which does not read it.
  if (ornGetOpenFileName == nullptr) return 0;
  const int result = ornGetOpenFileName(title, startDirectory, filter, buffer);
  // The host does not know the size; a path that fills the buffer is cut there.
  buffer[size - 1] = '\0';
  return result;
}

namespace {

// The address is given by a function and not stored, because the entries are null when this table
// is built and change when InitOrnAccess runs. Calling it reads the entry's present value.
struct EntryView {
  const char* name;
  const void* (*address)();
};

// The lambda captures nothing, so it converts to the plain function pointer in EntryView; it can
// still name the entry, which has static storage. type is unused but must be accepted, since the
// list passes two arguments per row.
#define ORN_VIEW_ENTRY(name, type) {#name, [] { return reinterpret_cast<const void*>(name); }},
const EntryView kEntries[] = {ORN_VIEW_ENTRY(ornGetVersionOfTessaroOrn, VersionFn)
                                  ORN_OPTIONAL_FUNCTIONS(ORN_VIEW_ENTRY)};
#undef ORN_VIEW_ENTRY

}  // namespace

std::size_t entryCount() { return sizeof kEntries / sizeof kEntries[0]; }
// index has to be below entryCount(), here and in entryAddress, because both go straight to the
// array.
const char* entryName(std::size_t index) { return kEntries[index].name; }
const void* entryAddress(std::size_t index) { return kEntries[index].address(); }

}  // namespace ornaccess
