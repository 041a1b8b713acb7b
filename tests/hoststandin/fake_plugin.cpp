// Libraries that look more or less like a plugin, for the host stand-in's
// error paths. One source, one variant per build:
//   FAKE_NO_FACTORY      the six descriptors, but no createPlugin
//   FAKE_NULL_FACTORY    createPlugin returns no object
//   FAKE_REFUSES         a plugin whose initPlugin fails, without a message
//   FAKE_THROWS_CREATE   createPlugin throws a std::runtime_error
//   FAKE_THROWS_EXECUTE  a plugin that starts, then throws an int from execute

#include <stdexcept>

#include "WendlePluginInterface.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

FAKE_EXPORT const char* getPluginName() { return "fake"; }
FAKE_EXPORT const char* getPluginDescription() { return "a library for the host's error paths"; }
FAKE_EXPORT const char* getAuthor() { return "tests"; }
FAKE_EXPORT const char* getHelpFile() { return ""; }
FAKE_EXPORT const char* getPluginVersion() { return "0"; }
FAKE_EXPORT const char* getGUIScript() { return "fake.js"; }

#if defined(FAKE_NULL_FACTORY)
FAKE_EXPORT WendlePluginInterface* createPlugin() { return nullptr; }
#elif defined(FAKE_REFUSES)
namespace {
class Refusing : public WendlePluginInterface {
 public:
  bool execute() override { return true; }
  bool initPlugin() override { return false; }
};
}  // namespace
FAKE_EXPORT WendlePluginInterface* createPlugin() { return new Refusing; }
#elif defined(FAKE_THROWS_CREATE)
FAKE_EXPORT WendlePluginInterface* createPlugin() { throw std::runtime_error("no object today"); }
#elif defined(FAKE_THROWS_EXECUTE)
namespace {
class Throwing : public WendlePluginInterface {
 public:
  bool execute() override { throw 42; }
  bool initPlugin() override { return true; }
};
}  // namespace
FAKE_EXPORT WendlePluginInterface* createPlugin() { return new Throwing; }
#endif
