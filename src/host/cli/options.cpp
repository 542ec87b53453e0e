/*
 * Turns the command line and a few environment variables into one Options value, and holds the
 * help text that describes them. ParseOptions walks the words from left to right, sorts them into
 * host options and arguments of the emulated program, and checks each value before storing it;
 * rules that join two options wait until the walk is over. ReadEnvironment then adds to an Options
 * value what depends on the surroundings. The config file's reader also calls ParseOptions, one
 * setting at a time, so a new limit here applies there too.
 */
#include "host/cli/options.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "host/capture/recorder.h"
#include "host/cli/decimal_seconds.h"
#include "host/cli/demo_script.h"
#include "pc/heap.h"
#include "viewer/scroller.h"

namespace host {

namespace {

// Accepts a string when the whole of it is one decimal number. from_chars skips no blanks and
// takes no "+", so "", " 4", "+4" and "4x" fail, as does a number too large for 64 bits. "-4" does
// pass, which is why callers test the lower bound themselves.
bool ParseInt(const std::string& s, std::int64_t& out) {
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, out);
  return ec == std::errc() && p == end;
}

// "WxH" with both numbers even and within the bounds.
bool ParseRecordSize(const std::string& s, int& width, int& height) {
  const auto x = s.find_first_of("xX");
  std::int64_t w = 0, h = 0;
  // The order of the tests matters: x is known to be a position before it is used to cut the
  // string. "1280x960" gives 1280 and 960; in "1280x960x2" the second part is "960x2", which
  // ParseInt refuses.
  if (x == std::string::npos || !ParseInt(s.substr(0, x), w) || !ParseInt(s.substr(x + 1), h))
    return false;
  // Odd sizes such as 1281x960 are refused because the 4:2:0 picture of an H.264 recording stores
  // colour at half the width and height. The bounds are tested in 64 bits, so the casts below
  // cannot cut a number short.
  if (w < kMinRecordWidth || w > kMaxRecordWidth || h < kMinRecordHeight || h > kMaxRecordHeight ||
      w % 2 != 0 || h % 2 != 0)
    return false;
  // Width and height are written once everything has passed, so a refused value leaves the
  // caller's numbers as they were.
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

}  // namespace

// Two numbers in the text come from constants: the seconds of the end screen and the longest time.
// The other limits and defaults are written out (1 to 64 threads, 0 to 100 for the volume, 320x240
// to 7680x4320), so a change to them in the parser or in Options has to be made here by hand.
std::string HelpText() {
  // A number of seconds as a person writes it: "2", "1.5".
  const auto Seconds = [](double s) {
    char text[32];
    // "%g" drops trailing zeros, where std::to_string would turn 2.0 into "2.000000".
    std::snprintf(text, sizeof text, "%g", s);
    return std::string(text);
  };
  return "Usage: vellumar [HOST OPTIONS] [PROGRAM ARGUMENTS]\n"
         "\n"
         "Runs the intro on an emulated PC. Arguments that do not begin with \"--\"\n"
         "are the program's own command line, split at blanks as DOS does (a last\n"
         "word \"/#\" makes the music player name itself). \"--\" ends the host options.\n"
         "The viewer shows vellumar.nfo of the current folder (any case of the name),\n"
         "or the file --nfo names.\n"
         "\n"
         "Front end (a window when a display is there, else headless):\n"
         "  --headless             no window and no audio device; virtual time runs\n"
         "                         as fast as the machine can compute\n"
         "  --scale N              window: initial size N x 320x240 (default 3)\n"
         "  --square-pixels        window: show the picture without the 4:3 correction\n"
         "  --fullscreen           window: start in desktop fullscreen (Alt+Enter toggles)\n"
         "  --screenshot KIND      window: what F12 saves: aspect (the default; the\n"
         "                         picture at 4:3, mode 13h as 1600x1200, text as\n"
         "                         1440x1080) or raw (the native 320x200 or 720x400)\n"
         "  --capture-dir DIR      window: where F12 and Ctrl+F12 save (default captures/)\n"
         "  --scaling WAY          window: how the picture is enlarged: sharp (the\n"
         "                         default: whole pixels, then smoothly to the shape),\n"
         "                         integer (whole pixels only, centred) or nearest\n"
         "                         (stretched without blending)\n"
         "  --vsync on|off         window: show each picture at the display's refresh,\n"
         "                         without tearing, where the display offers it\n"
         "                         (default on)\n"
         "  --volume N             window: the sound's volume, 0 to 100 (default 100;\n"
         "                         files get the sound unchanged)\n"
         "  --renderer WHICH       window: auto (the default: the GPU where there is\n"
         "                         one, else the program's own scaling), accelerated\n"
         "                         (SDL's GPU renderer, even on a software OpenGL) or\n"
         "                         software\n"
         "  --record-format F      window: what Ctrl+F12 records: mp4 (the default) or\n"
         "                         mkv\n"
         "  --keys SCRIPT          key events in virtual time: TIME:KEY or TIME:KEY/HOLD,\n"
         "                         comma-separated; seconds from the start (HOLD 0.05)\n"
         "  --nfo FILE             the file the program opens as VELLUMAR.NFO\n"
         "  --frames DIR           write every displayed frame as DIR/NNNNNN.png\n"
         "  --frame-range A:B      only frames A..B (display refreshes since the start)\n"
         "  --wav FILE             write the sound as 16-bit stereo 48 kHz WAV\n"
         "  --time-limit S         end after S seconds of virtual time (exit status 124)\n"
         "  --record FILE          record the picture and the sound as a video: FILE.mp4\n"
         "                         (H.264 + AAC) or FILE.mkv (lossless MagicYUV + FLAC)\n"
         "  --record-size WxH      size of the recorded frame (default 1280x960; even\n"
         "                         numbers, 320x240 to 7680x4320); the 4:3 picture is\n"
         "                         centred in it\n"
         "  --record-threads N     threads a recording uses to scale, convert and\n"
         "                         encode, 1 to 64 (default auto: 4 for .mp4, 8 for\n"
         "                         the lossless .mkv)\n"
         "  --demo                 a built-in key script that walks through the whole\n"
         "                         show (not together with --keys)\n"
         "  --frame-hashes FILE    write one line per displayed frame: its number and a\n"
         "                         64-bit hash of its pixels and palette (golden runs)\n"
         "  --no-end-screen        end as soon as the program does; without it the\n"
         "                         screen the program leaves and the DOS prompt stay:\n"
         "                         in the window until a key, else for " +
         Seconds(kEndScreenSeconds) +
         " s\n"
         "\n"
         "Machine:\n"
         "  --no-fm                no FM sound chip\n"
         "  --no-vga               a display adapter that is not a VGA\n"
         "  --memory KB            conventional memory free for the program (default 512,\n"
         "                         at most 576)\n"
         "  --no-fpu               no numeric co-processor\n"
         "\n"
         "Keys of the window (they do not reach the program; the others all do):\n"
         "  Alt+Enter              fullscreen on and off (the pointer hidden in it)\n"
         "  F12                    a screenshot into the capture folder\n"
         "  Ctrl+F12               start or stop a recording into the capture folder\n"
         "  Alt+Pause              pause (virtual time and sound stop), and go on\n"
         "  Ctrl+F8                mute the sound, and back\n"
         "  Ctrl+F10               the next way of scaling: sharp, integer, nearest\n"
         "  Ctrl+F11               the picture at 4:3 or with square pixels\n"
         "\n"
         "Environment: VELLUMAR_AV_REPORT=1 (the window reports picture and sound sync at\n"
         "the end).\n"
         "\n"
         "Settings (the config file):\n"
         "  --config FILE          read FILE in place of the config file,\n"
         "                         $XDG_CONFIG_HOME/vellumar/vellumar.conf (by default\n"
         "                         ~/.config/vellumar/vellumar.conf): one \"name = value\"\n"
         "                         a line, a name being a long option without its dashes\n"
         "                         (scale, fullscreen, square-pixels, scaling, vsync,\n"
         "                         volume, record-size, record-format, ...);\n"
         "                         the command line wins over the file\n"
         "  --print-config         print the settings in force in that format\n"
         "  --save-config          write the settings in force into the config file\n"
         "\n"
         "  --help, -h, -?         this text\n"
         "  --version, -V          the version\n"
         "\n"
         "Times (S, TIME, HOLD) are decimal numbers of seconds, such as 12, 0.5 or 2.25:\n"
         "digits with an optional fraction, no sign, exponent or hexadecimal; at most\n"
         "" +
         std::to_string(pc::kMaxHostSeconds) +
         " s.\n"
         "\n"
         "Key names: esc enter space tab backspace up down left right pgup pgdn home end\n"
         "ins del (the grey keys), kp0..kp9 kpdel (keypad), lshift rshift lctrl lalt,\n"
         "f1..f12, a..z, 0..9.\n";
}

// Starts from the defaults of Options and returns at the first word it cannot accept, with the
// reason in `error`. Where an option that stores a single value is repeated, the later one
// replaces the earlier; that is how words from the config file, placed first, give way to those of
// the command line. Files and folders named here are not opened or made, and a key script is kept
// as text without being parsed.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error) {
  Options o;
  // Once set, each further word belongs to the program, even "-h" or "--scale".
  bool hostOptionsEnd = false;
  // Remembers that the option was present, whatever its value: with --keys "" the stored text is
  // empty, yet --demo must still refuse the combination.
  bool keysGiven = false;
  bool frameRangeGiven = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // The short forms users of every other program type first.
    if (!hostOptionsEnd && (a == "-h" || a == "-?")) {
      // The walk goes on after a request for help or the version, so a bad option later in the
      // line still makes the parse fail.
      o.help = true;
      continue;
    }
    if (!hostOptionsEnd && a == "-V") {
      o.version = true;
      continue;
    }
    // rfind with position 0 tests just the beginning of the word. Other words with a single dash,
    // such as "-x", therefore go to the program; the short forms have to be picked out above for
    // that reason.
    if (hostOptionsEnd || a.rfind("--", 0) != 0) {
      // DOS hands a program one command line, which its run time splits at
      // blanks: "x /#" given as one argument is two words there, "/#" last.
      std::size_t start = 0;
      // For "x /#" the first round takes positions 0 to 1, "x", and the second starts at 2 and
      // finds no further blank. There `end` is npos, substr takes the rest, "/#", and the search
      // from npos ends the loop. A word of blanks alone adds nothing.
      while ((start = a.find_first_not_of(" \t", start)) != std::string::npos) {
        const std::size_t end = a.find_first_of(" \t", start);
        o.machine.args.push_back(a.substr(start, end - start));
        start = end;
      }
      continue;
    }
    // Reached while host options are still being read; a second "--" is caught by the branch above
    // and handed to the program.
    if (a == "--") {
      hostOptionsEnd = true;
      continue;
    }
    std::string name = a, value;
    // Tells "--nfo=" (a value is given, and it is empty) from "--nfo" (the value is the next
    // word); `value` is empty in both cases.
    bool inlineValue = false;
    // The first "=" divides name and value, so "--wav=a=b.wav" names the file "a=b.wav".
    if (const auto eq = a.find('='); eq != std::string::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
      inlineValue = true;
    }
    // Without "=" this takes the next word and moves i past it, so that the loop does not read the
    // value as an option. It must be called once per option. The word is taken whatever it looks
    // like: in "--wav --demo" the file is called "--demo".
    auto takeValue = [&]() -> bool {
      if (inlineValue) return true;
      if (i + 1 >= args.size()) {
        error = "option " + name + " needs a value";
        return false;
      }
      value = args[++i];
      return true;
    };
    // Flags are switched on by their name alone. "--headless=0" is refused, since accepting it
    // would turn on what the user meant to turn off.
    auto noValue = [&]() -> bool {
      if (inlineValue) {
        error = "option " + name + " takes no value";
        return false;
      }
      return true;
    };
    if (name == "--headless") {
      if (!noValue()) return std::nullopt;
      o.headless = true;
    } else if (name == "--help") {
      if (!noValue()) return std::nullopt;
      o.help = true;
    } else if (name == "--version") {
      if (!noValue()) return std::nullopt;
      o.version = true;
    } else if (name == "--square-pixels") {
      if (!noValue()) return std::nullopt;
      o.squarePixels = true;
    } else if (name == "--fullscreen") {
      if (!noValue()) return std::nullopt;
      o.fullscreen = true;
    } else if (name == "--scale") {
      if (!takeValue()) return std::nullopt;
      std::int64_t n = 0;
      // The range is tested on the 64-bit number before the cast to int; the other numeric options
      // do it in the same order.
      if (!ParseInt(value, n) || n < 1 || n > 16) {
        error = "--scale wants a whole number from 1 to 16, not \"" + value + "\"";
        return std::nullopt;
      }
      o.scale = static_cast<int>(n);
    } else if (name == "--no-end-screen") {
      if (!noValue()) return std::nullopt;
      // The option is negative and the field positive, as with --no-fm, --no-vga and --no-fpu. The
      // config file's table turns them round again when it writes the settings.
      o.endScreen = false;
    } else if (name == "--no-fm") {
      if (!noValue()) return std::nullopt;
      o.machine.fmChip = false;
    } else if (name == "--no-vga") {
      if (!noValue()) return std::nullopt;
      o.machine.vga = false;
    } else if (name == "--no-fpu") {
      if (!noValue()) return std::nullopt;
      o.machine.fpu = false;
    } else if (name == "--keys") {
      if (!takeValue()) return std::nullopt;
      o.keys = value;
      keysGiven = true;
    } else if (name == "--frames") {
      if (!takeValue()) return std::nullopt;
      // An empty name has to be refused here, because an empty framesDir is what the check after
      // the loop takes to mean that --frames was not given.
      if (value.empty()) {
        error = "--frames needs a directory";
        return std::nullopt;
      }
      o.framesDir = value;
    } else if (name == "--frame-range") {
      if (!takeValue()) return std::nullopt;
      const auto colon = value.find(':');
      std::int64_t first = 0, last = 0;
      // Both ends belong to the range, so "100:100" is one frame. "200:100" fails because last <
      // first, and "100:" because an empty string is not a number.
      if (colon == std::string::npos || !ParseInt(value.substr(0, colon), first) ||
          !ParseInt(value.substr(colon + 1), last) || first < 0 || last < first) {
        error = "--frame-range wants FIRST:LAST with 0 <= FIRST <= LAST, not \"" + value + "\"";
        return std::nullopt;
      }
      o.firstFrame = first;
      o.lastFrame = last;
      frameRangeGiven = true;
    } else if (name == "--wav") {
      if (!takeValue()) return std::nullopt;
      if (value.empty()) {
        error = "--wav needs a file name";
        return std::nullopt;
      }
      o.wavFile = value;
    } else if (name == "--time-limit") {
      if (!takeValue()) return std::nullopt;
      const auto limit = ParseDecimalSeconds(value);
      // Zero parses as a time but is refused as a limit. The same test covers text that is no
      // number and times beyond the maximum.
      if (!limit || *limit <= 0) {
        error = "--time-limit wants a decimal number of seconds above 0 and at most " +
                std::to_string(pc::kMaxHostSeconds) + ", not \"" + value + "\"";
        return std::nullopt;
      }
      // Parsing is exact in picoseconds and the division brings the limit back to seconds: "1.5"
      // is read as 1.5 * 10^12 and stored as 1.5.
      o.timeLimit = static_cast<double>(*limit) / static_cast<double>(pc::kPicosPerSecond);
    } else if (name == "--record") {
      if (!takeValue()) return std::nullopt;
      // The file name alone decides the format of this recording; --record-format sets a separate
      // field. Upper case is accepted, as in "show.MP4", but a bare ".mp4" is not, since nothing
      // stands before the dot.
      if (!VideoFormatFor(value)) {
        error =
            "--record wants a file name ending in .mp4 (H.264 + AAC) or .mkv (lossless MagicYUV "
            "+ FLAC), not \"" +
            value + "\"";
        return std::nullopt;
      }
      o.recordFile = value;
    } else if (name == "--record-size") {
      if (!takeValue()) return std::nullopt;
      // The two fields are passed directly, which works because ParseRecordSize changes them on
      // success only.
      if (!ParseRecordSize(value, o.recordWidth, o.recordHeight)) {
        error = "--record-size wants WIDTHxHEIGHT, both even, from " +
                std::to_string(kMinRecordWidth) + "x" + std::to_string(kMinRecordHeight) + " to " +
                std::to_string(kMaxRecordWidth) + "x" + std::to_string(kMaxRecordHeight) +
                ", not \"" + value + "\"";
        return std::nullopt;
      }
    } else if (name == "--record-threads") {
      if (!takeValue()) return std::nullopt;
      std::int64_t n = 0;
      // Kept as 0, which no number given by the user can produce: the branch below starts at 1.
      if (value == "auto") {
        o.recordThreads = 0;
      } else if (!ParseInt(value, n) || n < 1 || n > kMaxRecordThreads) {
        error = "--record-threads wants auto or a whole number from 1 to " +
                std::to_string(kMaxRecordThreads) + ", not \"" + value + "\"";
        return std::nullopt;
      } else {
        o.recordThreads = static_cast<int>(n);
      }
    } else if (name == "--demo") {
      if (!noValue()) return std::nullopt;
      // The key script is put in after the loop, so that --keys is noticed whether it comes before
      // or after --demo.
      o.demo = true;
    } else if (name == "--frame-hashes") {
      if (!takeValue()) return std::nullopt;
      if (value.empty()) {
        error = "--frame-hashes needs a file name";
        return std::nullopt;
      }
      o.frameHashesFile = value;
    } else if (name == "--screenshot") {
      if (!takeValue()) return std::nullopt;
      if (value == "aspect") {
        o.screenshot = ScreenshotSize::kAspect;
      } else if (value == "raw") {
        o.screenshot = ScreenshotSize::kRaw;
      } else {
        error = "--screenshot wants aspect or raw, not \"" + value + "\"";
        return std::nullopt;
      }
    } else if (name == "--scaling") {
      if (!takeValue()) return std::nullopt;
      // The result goes straight into o. After a failure o is dropped as a whole by the nullopt
      // return, so nothing half set gets out.
      if (!ParseScaling(value.c_str(), o.scaling)) {
        error = "--scaling wants sharp, integer or nearest, not \"" + value + "\"";
        return std::nullopt;
      }
    } else if (name == "--vsync") {
      if (!takeValue()) return std::nullopt;
      if (value != "on" && value != "off") {
        error = "--vsync wants on or off, not \"" + value + "\"";
        return std::nullopt;
      }
      // The value is known to be "on" or "off" by now, so one comparison settles it.
      o.vsync = value == "on";
    } else if (name == "--volume") {
      if (!takeValue()) return std::nullopt;
      std::int64_t n = 0;
      // Unlike --scale, 0 is a valid value here and means silence.
      if (!ParseInt(value, n) || n < 0 || n > 100) {
        error = "--volume wants a whole number from 0 to 100, not \"" + value + "\"";
        return std::nullopt;
      }
      o.volume = static_cast<int>(n);
    } else if (name == "--renderer") {
      if (!takeValue()) return std::nullopt;
      if (value == "auto") {
        o.renderer = Options::Renderer::kAuto;
      } else if (value == "accelerated") {
        o.renderer = Options::Renderer::kAccelerated;
      } else if (value == "software") {
        o.renderer = Options::Renderer::kSoftware;
      } else {
        error = "--renderer wants auto, accelerated or software, not \"" + value + "\"";
        return std::nullopt;
      }
    } else if (name == "--record-format") {
      if (!takeValue()) return std::nullopt;
      if (value == "mp4") {
        o.recordFormat = VideoFormat::kMp4;
      } else if (value == "mkv") {
        o.recordFormat = VideoFormat::kMkv;
      } else {
        error = "--record-format wants mp4 or mkv, not \"" + value + "\"";
        return std::nullopt;
      }
    } else if (name == "--capture-dir") {
      if (!takeValue()) return std::nullopt;
      if (value.empty()) {
        error = "--capture-dir needs a folder";
        return std::nullopt;
      }
      o.captureDir = value;
    } else if (name == "--config") {
      if (!takeValue()) return std::nullopt;
      if (value.empty()) {
        error = "--config needs a file name";
        return std::nullopt;
      }
      // The name is just noted; reading the file is left to the caller, who has to put its
      // settings before the command line.
      o.configFile = value;
    } else if (name == "--print-config") {
      if (!noValue()) return std::nullopt;
      o.printConfig = true;
    } else if (name == "--save-config") {
      if (!noValue()) return std::nullopt;
      o.saveConfig = true;
    } else if (name == "--nfo") {
      if (!takeValue()) return std::nullopt;
      if (value.empty()) {
        error = "--nfo needs a file name";
        return std::nullopt;
      }
      // The name is kept twice: nfoFile is what ConfigText prints, while the entry in hostFiles
      // tells the machine which host file stands behind the name the viewer uses.
      o.nfoFile = value;
      o.machine.hostFiles.push_back(pc::HostFile{viewer::kNfoFileName, value});
    } else if (name == "--memory") {
      if (!takeValue()) return std::nullopt;
      std::int64_t kb = 0;
      // The limit is cast to the signed type of kb so that both sides of the comparison are
      // signed. A negative number is caught by kb < 0, which makes the later cast to an unsigned
      // type exact.
      if (!ParseInt(value, kb) || kb < 0 || kb > static_cast<std::int64_t>(pc::Heap::kMaxKB)) {
        error = "--memory wants a number of KB from 0 to " + std::to_string(pc::Heap::kMaxKB) +
                ", not \"" + value + "\"";
        return std::nullopt;
      }
      o.machine.memoryKB = static_cast<std::uint32_t>(kb);
    } else {
      // For "--colour=1" the message names "--colour", without the value.
      error = "unknown option " + name + " (see --help)";
      return std::nullopt;
    }
  }
  // Checked after the loop so that the two options may come in either order.
  if (frameRangeGiven && o.framesDir.empty()) {
    error = "--frame-range chooses the frames that --frames writes: give --frames DIR too";
    return std::nullopt;
  }
  if (o.demo) {
    if (keysGiven) {
      error = "--demo brings its own key script: it cannot be combined with --keys";
      return std::nullopt;
    }
    // Filled in as if the user had typed the script after --keys, so the code that uses o.keys
    // needs no special case for the demo.
    o.keys = kDemoKeys;
  }
  return o;
}

// Separate from ParseOptions so that parsing depends on its arguments alone. It changes two
// fields, display and avReport, and leaves the rest of `options` as it was. Finding no display is
// not an error; false is returned for a bad VELLUMAR_AV_REPORT.
bool ReadEnvironment(Options& options, std::string& error) {
  // getenv returns null for an unset variable, from which a std::string must not be built. Unset
  // and empty become the same here.
  const auto value = [](const char* name) {
    const char* v = std::getenv(name);
    return std::string(v != nullptr ? v : "");
  };
  // SDL finds the display through these; a driver named outright (such as
  // offscreen or dummy) needs none.
  options.display = !value("DISPLAY").empty() || !value("WAYLAND_DISPLAY").empty() ||
                    !value("SDL_VIDEODRIVER").empty();
  const std::string report = value("VELLUMAR_AV_REPORT");
  // "1" turns the report on; "0", empty and unset leave the field untouched. Other text, such as
  // "yes", is refused with a message, so that a mistyped value does not pass unnoticed.
  if (report == "1") {
    options.avReport = true;
  } else if (!report.empty() && report != "0") {
    error = "VELLUMAR_AV_REPORT wants 1 or 0 (or nothing), not \"" + report + "\"";
    return false;
  }
  return true;
}

}  // namespace host
