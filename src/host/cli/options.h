// The command line of the binary: host options (all begin with "--") and
// the program's own arguments (everything else, in order).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/capture/recorder.h"
#include "host/capture/screenshot.h"
#include "host/window/picture_layout.h"
#include "pc/settings.h"

namespace host {

struct Options {
  bool headless = false;
  bool help = false;
  bool version = false;
  std::string keys;       // key script, as given
  std::string framesDir;  // write every displayed frame here as PNG
  std::int64_t firstFrame = 0;
  std::int64_t lastFrame = INT64_MAX;
  std::string wavFile;
  double timeLimit = 0;       // seconds of virtual time; 0: none
  int scale = 3;              // window: initial size in units of 320x240
  bool squarePixels = false;  // window: no 4:3 correction
  bool fullscreen = false;    // window: start in desktop fullscreen
  pc::Settings machine;       // machine settings and the program's arguments
  std::string nfoFile;        // --nfo: the file the program opens as its NFO
  bool endScreen = true;      // the screen the program leaves, and DOS's prompt
  ScreenshotSize screenshot = ScreenshotSize::kAspect;  // F12: aspect-correct or native
  std::string captureDir = "captures";                  // where F12 and Ctrl+F12 save
  Scaling scaling = Scaling::kSharp;                    // window: how the picture is enlarged
  bool vsync = true;  // window: present at the display's refresh where it offers that
  int volume = 100;   // window: the sound device's volume, 0..100
  // window: how the picture is drawn: kAuto the GPU's renderer where there
  // is a GPU, else the program's own scaling into the window's pixels.
  enum class Renderer { kAuto, kAccelerated, kSoftware };
  Renderer renderer = Renderer::kAuto;
  VideoFormat recordFormat = VideoFormat::kMp4;  // window: what Ctrl+F12 records

  // The config file (config_file.h).
  std::string configFile;    // --config: read this one; empty: the default one
  bool printConfig = false;  // --print-config: print the settings in force, then end
  bool saveConfig = false;   // --save-config: write them into the config file, then end

  // Capture and scripted runs.
  std::string recordFile;  // video of the picture and the sound (.mp4 or .mkv)
  int recordWidth = 1280;  // size of the recorded frame
  int recordHeight = 960;
  int recordThreads = 0;        // threads a recording uses (0: the default for its format)
  bool demo = false;            // the built-in walk through the show (sets `keys`)
  std::string frameHashesFile;  // one hash line per displayed frame

  // From the environment (ReadEnvironment).
  bool display = false;   // DISPLAY, WAYLAND_DISPLAY or SDL_VIDEODRIVER set: a window may open
  bool avReport = false;  // VELLUMAR_AV_REPORT=1: the window reports a/v sync
};

// How long a run that ends by itself shows the screen the program left, in
// seconds of virtual time.
inline constexpr double kEndScreenSeconds = 2.0;

// Bounds of --record-size (both even).
inline constexpr int kMinRecordWidth = 320, kMaxRecordWidth = 7680;
inline constexpr int kMinRecordHeight = 240, kMaxRecordHeight = 4320;

// Parses argv[1..]. On a bad option returns nullopt and puts a message for
// the user into `error`.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error);

// Reads the environment into `options`, the one place the program looks at
// it: whether a display is there, and the VELLUMAR_* variables (a variable
// unset or empty keeps the default). False with a message naming
// the variable and the values it takes when one has another value.
bool ReadEnvironment(Options& options, std::string& error);

// The text of --help.
std::string HelpText();

}  // namespace host
