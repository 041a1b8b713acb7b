// orn-host: a stand-in for the Tessaro Orn host. It loads the wizard plugin,
// prints its descriptors, creates and initialises it, plays a wizard session
// (the steps a GUI script takes) and destroys the plugin.

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "WendlePluginInterface.h"
#include "host_functions.h"
#include "session.h"

namespace {

const char* const kUsage =
    "usage: orn-host [--plugin PATH] [--session FILE] [--interactive] [--host-version X.Y.Z]\n"
    "  --plugin PATH          plugin library to load (default: the one just built)\n"
    "  --session FILE         wizard session to play (default: the example session)\n"
    "  --interactive          answer file dialogs from the terminal; an empty line cancels\n"
    "  --host-version X.Y.Z   pose as this host version (default 2.5.0)\n";

// An installed orn-host (bin/) finds the plugin in ../lib and the example
// session in ../share/morvaneplugin; a build-tree one uses the paths it was
// built with.
std::string installedOr(const char* relative, const char* buildDefault) {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const std::filesystem::path candidate = exe.parent_path() / relative;
    if (std::filesystem::exists(candidate, ec)) return candidate.lexically_normal().string();
  }
  return buildDefault;
}

struct Options {
  std::string plugin = installedOr("../lib/libmorvaneplugin.so", MORVANE_DEFAULT_PLUGIN);
  std::string session =
      installedOr("../share/morvaneplugin/wizard/wizard.session", MORVANE_DEFAULT_SESSION);
  bool interactive = false;
  int major = 2, minor = 5, sub = 0;
};

int fail(const std::string& message) {
  std::cerr << "orn-host: " << message << "\n";
  return 2;
}

bool parseVersion(const std::string& text, int& major, int& minor, int& sub) {
  int consumed = 0;
  return std::sscanf(text.c_str(), "%9d.%9d.%9d%n", &major, &minor, &sub, &consumed) == 3 &&
         consumed == static_cast<int>(text.size()) &&
         text.find_first_of("+- ") == std::string::npos;
}

// Returns 0 on success, otherwise the exit status after printing a message.
int parseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool takesValue = arg == "--plugin" || arg == "--session" || arg == "--host-version";
    if (takesValue && i + 1 >= argc) return fail("option " + arg + " needs a value\n" + kUsage);
    if (arg == "--plugin") {
      options.plugin = argv[++i];
    } else if (arg == "--session") {
      options.session = argv[++i];
    } else if (arg == "--host-version") {
      const std::string value = argv[++i];
      if (!parseVersion(value, options.major, options.minor, options.sub))
        return fail("--host-version needs X.Y.Z, got '" + value + "'");
    } else if (arg == "--interactive") {
      options.interactive = true;
    } else if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return -1;
    } else {
      return fail("unknown option '" + arg + "'\n" + kUsage);
    }
  }
  return 0;
}

std::string baseName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

void printParameter(const std::string& name) {
  const ornhost::HostState& state = ornhost::host();
  std::cout << "  " << name << " = ";
  if (const auto s = state.strings.find(name); s != state.strings.end())
    std::cout << "\"" << s->second << "\"\n";
  else if (const auto n = state.ints.find(name); n != state.ints.end())
    std::cout << n->second << "\n";
  else
    std::cout << "(unset)\n";
}

// Prints the lines of the text file named by a string parameter, as the GUI
// script reads its list of sources.
bool listFile(const ornhost::Session& session, const ornhost::Step& step, std::string& error) {
  const auto& strings = ornhost::host().strings;
  const auto it = strings.find(step.name);
  const std::string where = session.fileName + ":" + std::to_string(step.line) + ": ";
  if (it == strings.end()) {
    error = where + "parameter '" + step.name + "' is not set";
    return false;
  }
  std::filesystem::path path(it->second);
  if (path.is_relative()) path = std::filesystem::path(session.fileName).parent_path() / path;
  std::ifstream in(path);
  std::error_code ec;
  if (!in || std::filesystem::is_directory(path, ec)) {
    error = where + "cannot open '" + it->second + "'";
    return false;
  }
  std::cout << "  contents of " << it->second << ":\n";
  for (std::string line; std::getline(in, line);) std::cout << "    " << line << "\n";
  if (in.bad()) {
    error = where + "cannot read '" + it->second + "'";
    return false;
  }
  return true;
}

bool play(const ornhost::Session& session, WendlePluginInterface& plugin, std::string& error) {
  ornhost::HostState& state = ornhost::host();
  for (const ornhost::Step& step : session.steps) {
    switch (step.kind) {
      case ornhost::StepKind::Say:
        std::cout << "\n" << step.text << "\n";
        break;
      case ornhost::StepKind::SetString:
        std::cout << "> set " << step.name << " = \"" << step.text << "\"\n";
        state.strings[step.name] = step.text;
        break;
      case ornhost::StepKind::SetInt:
        std::cout << "> set " << step.name << " = " << step.number << "\n";
        state.ints[step.name] = step.number;
        break;
      case ornhost::StepKind::Execute: {
        std::cout << "> execute\n";
        const bool handled = plugin.execute();
        std::cout << "  execute() -> " << (handled ? "true" : "false") << "\n";
        break;
      }
      case ornhost::StepKind::Print:
        std::cout << "> print\n";
        for (const std::string& name : step.names) printParameter(name);
        break;
      case ornhost::StepKind::Answer:
        if (!state.interactive) state.answers.push_back({1, step.text});
        break;
      case ornhost::StepKind::Cancel:
        if (!state.interactive) state.answers.push_back({step.number, {}});
        break;
      case ornhost::StepKind::List:
        std::cout << "> list " << step.name << "\n";
        if (!listFile(session, step, error)) return false;
        break;
    }
  }
  return true;
}

template <typename Fn>
bool lookUp(void* library, const char* name, Fn& fn, const std::string& path, std::string& error) {
  fn = reinterpret_cast<Fn>(dlsym(library, name));
  if (fn == nullptr) error = path + ": no function '" + name + "' in the plugin library";
  return fn != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const int status = parseOptions(argc, argv, options); status != 0)
    return status < 0 ? 0 : status;

  ornhost::Session session;
  std::string error;
  if (!ornhost::loadSession(options.session, session, error)) return fail(error);

  // The library stays loaded until the process ends, as in the real host.
  void* const library = dlopen(options.plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr)
    return fail("cannot load plugin library '" + options.plugin + "': " + dlerror());
  using TextFn = const char* (*)();
  using CreateFn = WendlePluginInterface* (*)();
  const char* const kDescriptors[] = {"getPluginName", "getPluginDescription", "getAuthor",
                                      "getHelpFile",   "getPluginVersion",     "getGUIScript"};
  const char* const kLabels[] = {"name",      "description", "author",
                                 "help file", "version",     "GUI script"};
  TextFn descriptors[6];
  CreateFn create = nullptr;
  for (int i = 0; i < 6; ++i)
    if (!lookUp(library, kDescriptors[i], descriptors[i], options.plugin, error))
      return fail(error);
  if (!lookUp(library, "createPlugin", create, options.plugin, error)) return fail(error);

  ornhost::HostState& state = ornhost::host();
  state.major = options.major;
  state.minor = options.minor;
  state.sub = options.sub;
  state.interactive = options.interactive;
  state.terminal = &std::cin;

  std::cout << "Tessaro Orn stand-in " << state.major << "." << state.minor << "." << state.sub
            << "\nplugin library " << baseName(options.plugin) << "\n";
  for (int i = 0; i < 6; ++i) {
    const char* const text = descriptors[i]();
    std::cout << "  " << kLabels[i] << ": \"" << (text != nullptr ? text : "(null)") << "\"\n";
  }

  WendlePluginInterface* const plugin = create();
  if (plugin == nullptr) return fail(options.plugin + ": createPlugin returned no object");
  std::cout << "\ncreatePlugin, initPlugin\n";
  const bool started = plugin->initPlugin();
  std::cout << "  initPlugin() -> " << (started ? "true" : "false") << "\n";
  bool played = true;
  if (started) {
    std::cout << "\nsession " << baseName(options.session) << "\n";
    played = play(session, *plugin, error);
  }
  std::cout << "\ndestroying the plugin\n";
  delete plugin;
  if (!played) return fail(error);
  if (!started) {
    std::cout << "the plugin refused to start on this host\n";
    return 1;
  }
  return 0;
}
