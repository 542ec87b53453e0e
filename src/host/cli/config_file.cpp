/*
 * Carries host settings between a text file and the option parser, in both directions. One table
 * lists the settings a file may hold; reading uses it to recognise names and to tell flags from
 * options with a value, writing uses it to print the values in force. ReadConfigFile does not set
 * options itself: it turns lines into command-line words and has ParseOptions judge them, so that
 * file and command line obey the same limits. The caller then parses those words ahead of the
 * user's own.
 */
#include "host/cli/config_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace host {

namespace {

// One setting of the file: its name (the option without "--"), whether it
// is a flag, and its value in force.
struct Setting {
  const char* name;
  bool flag;
  std::function<std::string(const Options&)> value;
};

std::string Flag(bool on) {
  return on ? "true" : "false";
}

// The table is built at the first call and lives to the end of the program, so pointers into it
// stay valid. Its order is the order of the written file. A name must be one that ParseOptions
// knows after "--", and the text a value function returns must be accepted by it again, or a saved
// file could not be read back.
const std::vector<Setting>& Settings() {
  static const std::vector<Setting> settings = {
      {"headless", true, [](const Options& o) { return Flag(o.headless); }},
      {"scale", false, [](const Options& o) { return std::to_string(o.scale); }},
      {"square-pixels", true, [](const Options& o) { return Flag(o.squarePixels); }},
      {"fullscreen", true, [](const Options& o) { return Flag(o.fullscreen); }},
      {"no-end-screen", true, [](const Options& o) { return Flag(!o.endScreen); }},
      {"screenshot", false,
       [](const Options& o) {
         return std::string(o.screenshot == ScreenshotSize::kRaw ? "raw" : "aspect");
       }},
      {"capture-dir", false, [](const Options& o) { return o.captureDir; }},
      {"scaling", false, [](const Options& o) { return std::string(ScalingName(o.scaling)); }},
      {"vsync", false, [](const Options& o) { return std::string(o.vsync ? "on" : "off"); }},
      {"volume", false, [](const Options& o) { return std::to_string(o.volume); }},
      {"renderer", false,
       [](const Options& o) {
         switch (o.renderer) {
           case Options::Renderer::kAccelerated:
             return std::string("accelerated");
           case Options::Renderer::kSoftware:
             return std::string("software");
           case Options::Renderer::kAuto:
             break;
         }
         return std::string("auto");
       }},
      {"nfo", false, [](const Options& o) { return o.nfoFile; }},
      {"record-size", false,
       [](const Options& o) {
         return std::to_string(o.recordWidth) + "x" + std::to_string(o.recordHeight);
       }},
      {"record-threads", false,
       [](const Options& o) {
         // ParseOptions takes "auto" for 0 but refuses the digit "0", so the number itself must
         // not be written here.
         return o.recordThreads == 0 ? std::string("auto") : std::to_string(o.recordThreads);
       }},
      {"record-format", false,
       [](const Options& o) {
         return std::string(o.recordFormat == VideoFormat::kMkv ? "mkv" : "mp4");
       }},
      {"no-fm", true, [](const Options& o) { return Flag(!o.machine.fmChip); }},
      {"no-vga", true, [](const Options& o) { return Flag(!o.machine.vga); }},
      {"no-fpu", true, [](const Options& o) { return Flag(!o.machine.fpu); }},
      {"memory", false, [](const Options& o) { return std::to_string(o.machine.memoryKB); }},
  };
  return settings;
}

std::string Trim(const std::string& s) {
  // The "\r" lets files with CRLF line ends through: getline removes just the "\n", and "scale =
  // 4\r" would otherwise carry the value "4\r".
  const auto a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

std::string Names() {
  std::string names;
  for (const Setting& s : Settings()) names += (names.empty() ? "" : ", ") + std::string(s.name);
  return names;
}

}  // namespace

std::string DefaultConfigPath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is passed over as if it were unset, and HOME is tried next.
  if (xdg != nullptr && *xdg == '/') return std::string(xdg) + "/vellumar/vellumar.conf";
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0')
    return std::string(home) + "/.config/vellumar/vellumar.conf";
  return "";
}

bool ReadConfigFile(const std::string& path, bool mustExist, std::vector<std::string>& args,
                    std::string& error) {
  // The default file is optional: where it is not there, or its folder
  // cannot even be looked into (a run as another user), there is none.
  std::error_code ec;
  if (!mustExist && !std::filesystem::exists(path, ec)) return true;
  std::ifstream in(path);
  if (!in) {
    error = "cannot read the config file " + path + ": " + std::strerror(errno);
    return false;
  }
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string entry = Trim(line);
    if (entry.empty() || entry[0] == '#') continue;
    const std::string where = path + ":" + std::to_string(number) + ": ";
    // The first "=" divides the line, so a value may contain more of them: "capture-dir =
    // /tmp/a=b" gives the value "/tmp/a=b".
    const auto eq = entry.find('=');
    if (eq == std::string::npos) {
      error = where + "\"" + entry + "\" is not a line of the form name = value";
      return false;
    }
    const std::string name = Trim(entry.substr(0, eq)), value = Trim(entry.substr(eq + 1));
    const Setting* setting = nullptr;
    for (const Setting& s : Settings())
      if (name == s.name) setting = &s;
    if (setting == nullptr) {
      error = where + "unknown setting \"" + name + "\" (the settings are: " + Names() + ")";
      return false;
    }
    if (value.empty()) continue;
    std::vector<std::string> one;
    // A flag turns into a single word or none at all: "fullscreen = yes" becomes "--fullscreen",
    // while "fullscreen = no" leaves `one` empty and so adds nothing to args.
    if (setting->flag) {
      if (value == "true" || value == "yes" || value == "on" || value == "1") {
        one = {"--" + name};
      } else if (value != "false" && value != "no" && value != "off" && value != "0") {
        error = where + name + " = " + value + ": " + name + " is true or false";
        return false;
      }
    } else {
      one = {"--" + name, value};
    }
    std::string why;
    // A trial parse of this one entry, its result thrown away. It is done here because the line
    // number is still known; once the words are joined in args, an error could no longer be traced
    // to its line.
    if (!ParseOptions(one, why)) {
      error = where + name + " = " + value + ": " + why;
      return false;
    }
    // Earlier entries are already in args when a later line fails, so after a false return the
    // contents of args are incomplete.
    args.insert(args.end(), one.begin(), one.end());
  }
  return true;
}

std::string ConfigText(const Options& options) {
  std::ostringstream text;
  for (const Setting& s : Settings()) text << s.name << " = " << s.value(options) << "\n";
  return text.str();
}

bool WriteConfigFile(const std::string& path, const Options& options, std::string& error) {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  // The result in ec is not looked at: without the folder the file cannot be opened, and the test
  // of `out` below reports that.
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  std::ofstream out(path);
  out << "# vellumar's settings: name = value, a long host option without its dashes\n"
      << ConfigText(options);
  // The text may still sit in the stream's buffer; flushing it now makes a full disk show in the
  // state of `out` before it is tested.
  out.flush();
  if (!out) {
    error = "cannot write the config file " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace host
