// orn-host: a stand-in for the Tessaro Orn host. It loads the wizard plugin,
// prints its descriptors, creates and initialises it, plays a wizard session
// (the steps a GUI script takes) and destroys the plugin.

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "WendlePluginInterface.h"
#include "host_functions.h"
#include "input.h"
#include "interrupt.h"
#include "session.h"

namespace {

const char* const kUsage =
    "usage: orn-host [--plugin PATH] [--session FILE] [--interactive] [--host-version X.Y.Z]\n"
    "  --plugin PATH          plugin library to load (default: ../lib/libmorvaneplugin.so\n"
    "                         beside an installed orn-host, else the one of its build tree)\n"
    "  --session FILE         wizard session to play (default: the example session)\n"
    "  --interactive          answer file dialogs from the terminal; an empty line cancels\n"
    "  --host-version X.Y.Z   pose as this host version (default 2.5.0)\n"
    "A value may also follow '=', as in --session=FILE. Ctrl-C destroys the plugin and exits\n"
    "with status 130.\n";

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

// Exit statuses besides 0 (played to the end) and 1 (the plugin refused to start).
constexpr int kBadInput = 2;       // usage, session, plugin library, or a list step
constexpr int kPluginThrew = 3;    // a call into the plugin threw an exception
constexpr int kInterrupted = 130;  // Ctrl-C: 128 + SIGINT, as a shell reports it
const char* const kInterruptedMessage = "interrupted (Ctrl-C)";

// One line on standard error; bytes from files and arguments are shown
// escaped, so a message never carries raw control bytes.
int fail(const std::string& message, int status = kBadInput, bool withUsage = false) {
  std::cerr << "orn-host: " << ornhost::printable(message) << "\n";
  if (withUsage) std::cerr << kUsage;
  return status;
}

// X.Y.Z: three non-negative decimal integers and nothing else. On failure
// returns false with `error` set.
bool parseVersion(const std::string& text, int (&fields)[3], std::string& error) {
  std::size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    const std::size_t end = i < 2 ? text.find('.', start) : text.size();
    const std::string field =
        end == std::string::npos ? std::string() : text.substr(start, end - start);
    if (field.empty() || field.find_first_not_of("0123456789") != std::string::npos) {
      error = "--host-version needs X.Y.Z, got '" + text + "'";
      return false;
    }
    errno = 0;
    const unsigned long long value = std::strtoull(field.c_str(), nullptr, 10);
    if (errno == ERANGE || value > static_cast<unsigned long long>(INT_MAX)) {
      error = "--host-version " + text + ": " + field + " is out of range (at most " +
              std::to_string(INT_MAX) + ")";
      return false;
    }
    fields[i] = static_cast<int>(value);
    start = end + 1;
  }
  return true;
}

// Returns 0 on success, otherwise the exit status after printing a message.
// An option's value follows it as the next argument or after '=' in the same
// one (`--session FILE`, `--session=FILE`).
int parseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::optional<std::string> value;
    if (const std::size_t equals = arg.find('='); arg.rfind("--", 0) == 0 && equals != arg.npos) {
      value = arg.substr(equals + 1);
      arg.resize(equals);
    }
    const bool takesValue = arg == "--plugin" || arg == "--session" || arg == "--host-version";
    const bool known = takesValue || arg == "--interactive" || arg == "--help" || arg == "-h";
    if (!known) return fail("unknown option '" + std::string(argv[i]) + "'", kBadInput, true);
    if (!takesValue && value) return fail("option " + arg + " takes no value", kBadInput, true);
    if (takesValue && !value) {
      if (i + 1 >= argc) return fail("option " + arg + " needs a value", kBadInput, true);
      value = argv[++i];
    }
    if (arg == "--plugin") {
      options.plugin = *value;
    } else if (arg == "--session") {
      options.session = *value;
    } else if (arg == "--host-version") {
      int fields[3];
      std::string error;
      if (!parseVersion(*value, fields, error)) return fail(error);
      options.major = fields[0];
      options.minor = fields[1];
      options.sub = fields[2];
    } else if (arg == "--interactive") {
      options.interactive = true;
    } else {
      std::cout << kUsage;
      return -1;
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
// script reads its list of sources. A parameter that was never set means that
// no file was chosen: that is said, and the session goes on.
bool listFile(const ornhost::Session& session, const ornhost::Step& step, std::string& error) {
  const auto& strings = ornhost::host().strings;
  const auto it = strings.find(step.name);
  if (it == strings.end()) {
    std::cout << "  no file was chosen for " << step.name << ", so there is nothing to list\n";
    return true;
  }
  const std::string where = session.fileName + ":" + std::to_string(step.line) + ": ";
  std::filesystem::path path(it->second);
  if (path.is_relative()) path = std::filesystem::path(session.fileName).parent_path() / path;
  std::string content;
  const ornhost::FileRead read = ornhost::readRegularFile(path.string(), content);
  if (read.status != ornhost::FileRead::Ok) {
    error = where +
            (read.status == ornhost::FileRead::CannotOpen ? "cannot open '" : "cannot read '") +
            it->second + "': " + read.reason;
    return false;
  }
  // Lines as std::getline gives them: a last line without a newline counts.
  std::vector<std::string_view> lines;
  for (std::string_view rest = content; !rest.empty();) {
    const std::size_t newline = rest.find('\n');
    lines.push_back(rest.substr(0, newline));
    rest = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
    if (lines.back().size() > ornhost::kMaxLineBytes) {
      error = where + "cannot read '" + it->second + "': line " + std::to_string(lines.size()) +
              " is longer than " + std::to_string(ornhost::kMaxLineBytes) + " bytes";
      return false;
    }
  }
  std::cout << "  contents of " << it->second << ":\n";
  for (const std::string_view line : lines) std::cout << "    " << line << "\n";
  return true;
}

// Runs one call into the plugin. An exception that escapes it is caught and
// described in `error`, naming the call.
template <typename Call>
bool callPlugin(const char* name, Call&& call, std::string& error) {
  try {
    call();
    return true;
  } catch (const std::exception& e) {
    error = std::string("the plugin's ") + name + " threw an exception: " + e.what();
  } catch (...) {
    error =
        std::string("the plugin's ") + name + " threw an exception that is not a std::exception";
  }
  return false;
}

// Plays the session; returns 0 when it ran to the end, otherwise the exit
// status with `error` set.
int play(const ornhost::Session& session, WendlePluginInterface& plugin, std::string& error) {
  ornhost::HostState& state = ornhost::host();
  for (const ornhost::Step& step : session.steps) {
    if (ornhost::interrupted()) {
      error = kInterruptedMessage;
      return kInterrupted;
    }
    switch (step.kind) {
      case ornhost::StepKind::Say:
        // Narration tells what the scripted user does; a user at the prompt
        // does as they like.
        if (!state.interactive) std::cout << "\n" << step.text << "\n";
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
        bool handled = false;
        if (!callPlugin(
                "execute()", [&] { handled = plugin.execute(); }, error)) {
          error = session.fileName + ":" + std::to_string(step.line) + ": " + error;
          return kPluginThrew;
        }
        std::cout << "  execute() -> " << (handled ? "true" : "false") << "\n";
        break;
      }
      case ornhost::StepKind::Print:
        std::cout << "> print";
        for (const std::string& name : step.names) std::cout << " " << name;
        std::cout << "\n";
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
        if (!listFile(session, step, error)) return kBadInput;
        break;
    }
  }
  return 0;
}

// The path to hand the loader. Given a name without a '/', dlopen searches
// the library path instead of the current directory; a file of that name that
// exists here is meant, so it is loaded by its path.
std::string loaderPath(const std::string& plugin) {
  struct stat info {};
  if (plugin.find('/') == std::string::npos && stat(plugin.c_str(), &info) == 0)
    return "./" + plugin;
  return plugin;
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

  // From here Ctrl-C is acted on between steps, so that a plugin that was
  // created is destroyed; before the handler is in place it ends the process.
  ornhost::catchInterrupt();
  ornhost::Session session;
  std::string error;
  if (!ornhost::loadSession(options.session, session, error)) return fail(error);

  // The library stays loaded until the process ends, as in the real host.
  void* const library = dlopen(loaderPath(options.plugin).c_str(), RTLD_NOW | RTLD_LOCAL);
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
  static ornhost::LineReader terminal(STDIN_FILENO, ornhost::interruptDescriptor());
  state.terminal = &terminal;
  state.echo = isatty(STDIN_FILENO) == 0;

  std::cout << "Tessaro Orn stand-in " << state.major << "." << state.minor << "." << state.sub
            << "\nplugin library " << baseName(options.plugin) << "\n";
  for (int i = 0; i < 6; ++i) {
    const char* text = nullptr;
    const std::string call = std::string(kDescriptors[i]) + "()";
    if (!callPlugin(
            call.c_str(), [&] { text = descriptors[i](); }, error))
      return fail(error, kPluginThrew);
    std::cout << "  " << kLabels[i] << ": \"" << (text != nullptr ? text : "(null)") << "\"\n";
  }

  if (ornhost::interrupted()) return fail(kInterruptedMessage, kInterrupted);
  WendlePluginInterface* plugin = nullptr;
  if (!callPlugin(
          "createPlugin()", [&] { plugin = create(); }, error))
    return fail(error, kPluginThrew);
  if (plugin == nullptr) return fail(options.plugin + ": createPlugin returned no object");
  std::cout << "\ncreatePlugin, initPlugin\n";
  bool started = false;
  int status = 0;
  if (!callPlugin(
          "initPlugin()", [&] { started = plugin->initPlugin(); }, error)) {
    status = kPluginThrew;
  } else {
    std::cout << "  initPlugin() -> " << (started ? "true" : "false") << "\n";
    if (started) {
      std::cout << "\nsession " << baseName(options.session) << "\n";
      status = play(session, *plugin, error);
    }
  }
  // Destroyed also after a failed step or a call that threw. A destructor
  // cannot be guarded: one that throws ends the process.
  std::cout << "\ndestroying the plugin\n";
  delete plugin;
  if (status == 0 && ornhost::interrupted()) {
    status = kInterrupted;
    error = kInterruptedMessage;
  }
  if (status != 0) return fail(error, status);
  if (!started) return fail("the plugin refused to start on this host", 1);
  return 0;
}
