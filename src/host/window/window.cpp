#include "host/window/window.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <list>
#include <memory>
#include <optional>
#include <vector>

#include "host/capture/image_file.h"
#include "host/capture/outputs.h"
#include "host/capture/screenshot.h"
#include "host/scaling/sharp_scale.h"
#include "host/session.h"
#include "host/window/app_icon.h"
#include "host/window/fm_sleep_delay.h"
#include "host/window/real_time_pacer.h"
#include "host/window/scan_codes.h"
#include "host/window/server_scaler.h"
#include "host/window/shm_window.h"
#include "host/window/sound_queue.h"
#include "host/window/window_keys.h"
#include "host/window/x11_display_watch.h"
#include "host/window/x11_event_gate.h"
#include "pc/audio.h"
#include "pc/fm.h"
#include "pc/keyboard.h"
#include "pc/vga.h"

namespace host {

namespace {

using WallClock = std::chrono::steady_clock;

constexpr int kSampleRate = SoundQueue::kSampleRate;
constexpr int kDeviceFrames = static_cast<int>(SoundQueue::kDeviceFrames);
// Pictures waiting for their sound; more than this (a stalled device) and
// they are shown anyway.
constexpr int kMaxQueuedPictures = 8;
// A picture due this soon is shown now rather than after one more short
// sleep: its moment is estimated again at every buffer the audio device
// takes, and moves by a fraction of a millisecond between the sleep that
// waits for it and the wake-up.
constexpr auto kShowEarly = std::chrono::milliseconds(1);

// The frame of the chip's sound made at the start of display frame `number`.
std::int64_t SoundOf(std::uint64_t number) {
  const pc::Time t = pc::vga_timing::FrameStart(static_cast<std::int64_t>(number));
  return static_cast<std::int64_t>(static_cast<pc::Wide>(t) * kSampleRate / pc::kPicosPerSecond);
}

// The audio library below SDL may write its own diagnostics to standard
// error while it looks for a device (ALSA's eight "cannot find card" lines
// on a machine without sound); the program says in one line what came of
// it. For that while, standard error points at /dev/null.
class QuietStandardError {
 public:
  QuietStandardError() {
#if defined(__unix__) || defined(__APPLE__)
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
    if (null >= 0) ::close(null);
#endif
  }
  ~QuietStandardError() {
#if defined(__unix__) || defined(__APPLE__)
    if (saved_ < 0) return;
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
#endif
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  int saved_ = -1;
};

void AudioCallback(void* user, Uint8* stream, int len) {
  static_cast<SoundQueue*>(user)->Drain(reinterpret_cast<std::int16_t*>(stream),
                                        static_cast<std::size_t>(len) / 4, WallClock::now());
}

class Window : public pc::FrameSink, public RealTimePacer::Presenter {
 public:
  Window(const Options& o, Session& s) : options_(o), session_(s), keys_(s.machine()) {}
  ~Window() override {
    if (audio_ != 0) SDL_CloseAudioDevice(audio_);
    server_.reset();  // its pictures refer to the window
    shm_.reset();
    // With the display connection lost SDL would wait for ever for the
    // server's word that the window is gone: the window is left as it is.
    if (window_ != nullptr && !displayLost()) SDL_DestroyWindow(window_);
  }

  bool displayLost() const { return watch_ != nullptr && watch_->lost(); }

  bool Open() {
    const int w = 320 * options_.scale, h = (options_.squarePixels ? 200 : 240) * options_.scale;
    window_ = SDL_CreateWindow("vellumar", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                                   (options_.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
    if (window_ == nullptr) return false;
    SetIcon();
    // A display server that renders on the graphics card scales the
    // picture; otherwise the pixels are scaled here. VELLUMAR_SCALING=cpu
    // always scales here; VELLUMAR_SCALING=server lets any server that can
    // scale do it, and says so when it cannot.
    const bool cpu = options_.scaling == Options::Scaling::kCpu;
    const bool server = options_.scaling == Options::Scaling::kServer;
    if (!cpu) {
      server_ = std::make_unique<ServerScaler>();
      if (!server_->Open(window_, !server)) {
        server_.reset();
        if (server)
          std::fprintf(stderr, "vellumar: the display server cannot scale; scaling on the CPU\n");
      }
    }
    if (server_ == nullptr && !ScaleOnCpu()) return false;
    events_.emplace(window_);
    // The display lost, the window destroyed, an X error: the run ends and
    // finishes its files, instead of Xlib ending the process on the spot.
    watch_ = std::make_unique<X11DisplayWatch>(window_, [this](int status, const std::string& why) {
      if (status != 0) {
        std::fflush(stdout);
        std::fprintf(stderr, "vellumar: %s\n", why.c_str());
      }
      session_.machine().RequestStop(status, why);
    });
    fullscreen_ = options_.fullscreen;
    OpenAudio();
    return true;
  }

  void OnFrame(const pc::Frame& frame) override {
    // The picture waits as long as the sound does in the device's queue.
    if (spare_.empty()) spare_.emplace_back();
    queue_.splice(queue_.end(), spare_, spare_.begin());
    Waiting& waiting = queue_.back();
    // A picture the VGA says repeats the one before it is not copied.
    waiting.repeat = frame.repeated && seenFrame_;
    seenFrame_ = true;
    if (waiting.repeat) {
      waiting.frame.number = frame.number;
    } else {
      waiting.frame = frame;
    }
    PresentDue(WallClock::now());
    PumpEvents();
  }

  // With sound, a frame is shown when the sound of its moment is heard: the
  // picture follows the audio device's clock, whatever its latency. Without
  // sound at once.
  std::optional<WallClock::time_point> NextDue() override {
    if (queue_.empty()) return std::nullopt;
    return Due(queue_.front().frame);
  }
  void PresentDue(WallClock::time_point now) override {
    while (!queue_.empty()) {
      Waiting& next = queue_.front();
      const auto due = Due(next.frame);
      if (due && *due > now + kShowEarly && static_cast<int>(queue_.size()) <= kMaxQueuedPictures)
        break;
      if (next.repeat) {
        // The picture on the screen already.
        Present(shown_, true);
        shown_.number = next.frame.number;
      } else {
        Present(next.frame, false);
        // The shown frame is kept for F12 and to tell an unchanged picture;
        // the one it replaces becomes a spare buffer.
        std::swap(shown_, next.frame);
      }
      if (measure_) presents_.push_back({WallClock::now(), shown_.number});
      spare_.splice(spare_.end(), queue_, queue_.begin());
    }
  }
  void OnLead(pc::Time lead) override { sound_.SetLead(lead); }

  std::uint64_t underruns() const { return sound_.underruns(); }

  // With VELLUMAR_AV_REPORT set: how far the picture and the sound are apart.
  void MeasureSync() {
    measure_ = true;
    drains_.reserve(1 << 20);
    presents_.reserve(1 << 20);
    sound_.LogDrains(&drains_);
  }
  void ReportSync() {
    if (!measure_ || audio_ == 0) return;
    SDL_CloseAudioDevice(audio_);  // the device's thread stops writing the log
    audio_ = 0;
    // A frame is seen when it is presented; the sound of its moment is heard
    // when the device has played out the buffer that frame's first sample
    // went into. Frames before the sound started are left out.
    std::vector<double> gaps;  // picture minus sound per frame, ms
    gaps.reserve(presents_.size());
    std::size_t d = 0;
    for (const auto& [when, number] : presents_) {
      const auto sample = static_cast<std::size_t>(SoundOf(number));
      while (d + 1 < drains_.size() && drains_[d + 1].first <= sample) ++d;
      if (d + 1 >= drains_.size() || drains_[d].first > sample || drains_[d].first == 0) continue;
      const double perFrame =
          std::chrono::duration<double>(drains_[d + 1].when - drains_[d].when).count() /
          static_cast<double>(drains_[d + 1].first - drains_[d].first);
      const double heard =
          std::chrono::duration<double>(drains_[d].when.time_since_epoch()).count() +
          static_cast<double>(sample - drains_[d].first) * perFrame +
          static_cast<double>(kDeviceFrames) / kSampleRate;
      const double seen = std::chrono::duration<double>(when.time_since_epoch()).count();
      gaps.push_back((seen - heard) * 1000);
    }
    if (gaps.empty()) {
      std::fprintf(stderr, "vellumar: a/v: no frames with sound to compare\n");
      return;
    }
    const double frameMs =
        1000.0 * pc::vga_timing::kFramePeriodNum / pc::vga_timing::kFramePeriodDen;
    double sum = 0;
    std::size_t within = 0;
    for (const double g : gaps) {
      sum += g;
      if (g >= -frameMs && g <= frameMs) ++within;
    }
    std::sort(gaps.begin(), gaps.end());
    const auto at = [&](double q) {
      return gaps[static_cast<std::size_t>(q * static_cast<double>(gaps.size() - 1) + 0.5)];
    };
    std::fprintf(stderr,
                 "vellumar: a/v: picture minus sound over %zu frames: mean %.1f ms, min %.1f ms, "
                 "1%% %.1f ms, median %.1f ms, 99%% %.1f ms, max %.1f ms; %.1f%% within one frame "
                 "(%.1f ms); %llu underruns\n",
                 gaps.size(), sum / static_cast<double>(gaps.size()), gaps.front(), at(0.01),
                 at(0.5), at(0.99), gaps.back(),
                 100.0 * static_cast<double>(within) / static_cast<double>(gaps.size()), frameMs,
                 static_cast<unsigned long long>(sound_.underruns()));
  }
  // The sound device's queue, when there is a device.
  pc::AudioSink* sound() { return audio_ != 0 ? &sound_ : nullptr; }

 private:
  // The program's icon, for the window system's title bar and task list.
  void SetIcon() {
    constexpr int kSize = 64;
    std::vector<std::uint8_t> rgba = AppIconRgba(kSize);
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(rgba.data(), kSize, kSize, 32, kSize * 4,
                                                           SDL_PIXELFORMAT_RGBA32);
    if (icon == nullptr) return;
    SDL_SetWindowIcon(window_, icon);
    SDL_FreeSurface(icon);
  }

  void OpenAudio() {
    SDL_AudioSpec want{}, have{};
    want.freq = kSampleRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = kDeviceFrames;
    want.callback = AudioCallback;
    want.userdata = &sound_;
    {
      QuietStandardError quiet;
      audio_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    }
    if (audio_ == 0) {
      std::fprintf(stderr, "vellumar: no audio device (%s); running in silence\n", SDL_GetError());
      return;
    }
    SDL_PauseAudioDevice(audio_, 0);
  }

  // Scaling on the CPU: into memory the display server shares, where it
  // can, else into SDL's window surface. False when neither can be had.
  bool ScaleOnCpu() {
    shm_ = std::make_unique<ShmWindow>();
    if (!shm_->Open(window_)) shm_.reset();
    return shm_ != nullptr || SDL_GetWindowSurface(window_) != nullptr;
  }

  // When a waiting frame is to be shown; none: at once (there is no sound).
  std::optional<WallClock::time_point> Due(const pc::Frame& frame) const {
    if (audio_ == 0) return std::nullopt;
    const auto heard = sound_.HeardAt(SoundOf(frame.number));
    // Before the sound starts, the picture waits for it too.
    return heard ? *heard : WallClock::time_point::max();
  }

  // Shows `frame`; `same`: it is known to be the picture shown last.
  void Present(const pc::Frame& frame, bool same) {
    SDL_Surface* surface = nullptr;
    int outW = 0, outH = 0;
    if (server_ != nullptr || shm_ != nullptr) {
      SDL_GetWindowSize(window_, &outW, &outH);
    } else {
      surface = SDL_GetWindowSurface(window_);
      if (surface == nullptr) return;
      outW = surface->w;
      outH = surface->h;
    }
    // The picture's shape: a 4:3 monitor, or its pixels square.
    const double aspect =
        options_.squarePixels ? static_cast<double>(frame.width) / frame.height : 4.0 / 3.0;
    SDL_Rect dst;
    if (outW > outH * aspect) {
      dst.h = outH;
      dst.w = static_cast<int>(outH * aspect + 0.5);
    } else {
      dst.w = outW;
      dst.h = static_cast<int>(outW / aspect + 0.5);
    }
    dst.x = (outW - dst.w) / 2;
    dst.y = (outH - dst.h) / 2;
    if (dst.w < 1 || dst.h < 1) return;
    const bool fresh = surface != surface_ || outW != surfaceW_ || outH != surfaceH_ || exposed_;
    // A picture that did not change since the last one needs no work (the
    // viewer at rest, a held title); of one that changed in a band of rows
    // (a blinking cursor) only that band is scaled again.
    Band band{0, frame.height - 1};
    if (!fresh) {
      if (same) return;
      band = ChangedRows(frame, shown_);
      if (band.from > band.to) return;
    }
    exposed_ = false;
    if (server_ != nullptr || shm_ != nullptr) {
      surface_ = nullptr;
      surfaceW_ = outW;
      surfaceH_ = outH;
      if (server_ != nullptr ? server_->Present(frame, dst, outW, outH, fresh)
                             : PresentShared(frame, dst, outW, outH, fresh, band))
        return;
      // This way cannot take a picture of this size: the next one from now
      // on, from the server's scaling to the CPU's, from memory shared with
      // the server to SDL's window surface.
      if (server_ != nullptr) {
        server_.reset();
        ScaleOnCpu();
      } else {
        shm_.reset();
      }
      surfaceW_ = 0;
      Present(frame, same);
      return;
    }
    if (fresh) {
      // A new surface: the bars around the picture become black once.
      SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
      surface_ = surface;
      surfaceW_ = outW;
      surfaceH_ = outH;
    }
    // Scaled here, sharply, straight into the window's pixels.
    const bool direct =
        surface->format->format == SDL_PIXELFORMAT_RGB888 && surface->pitch % 4 == 0;
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    if (direct) {
      auto* pixels =
          static_cast<std::uint32_t*>(surface->pixels) +
          static_cast<std::size_t>(dst.y) * static_cast<std::size_t>(surface->pitch / 4) +
          static_cast<std::size_t>(dst.x);
      const SharpScaler::Rows rows =
          scaler_.ScaleBand(frame, dst.w, dst.h, pixels, surface->pitch / 4, band.from, band.to);
      if (!fresh) {
        dst.y += rows.first;
        dst.h = rows.last - rows.first;
        if (dst.h <= 0) return;  // no row of the window shows the change
      }
    } else {
      scaled_.resize(static_cast<std::size_t>(dst.w) * static_cast<std::size_t>(dst.h));
      scaler_.Scale(frame, dst.w, dst.h, scaled_.data());
      SDL_ConvertPixels(dst.w, dst.h, SDL_PIXELFORMAT_RGB888, scaled_.data(), dst.w * 4,
                        surface->format->format,
                        static_cast<std::uint8_t*>(surface->pixels) + dst.y * surface->pitch +
                            dst.x * surface->format->BytesPerPixel,
                        surface->pitch);
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (fresh) {
      SDL_UpdateWindowSurface(window_);
    } else {
      SDL_UpdateWindowSurfaceRects(window_, &dst, 1);
    }
  }

  // Source rows [from, to] of `a` that may differ from `b`: all of them for
  // another shape or palette, none (from > to) for the same picture.
  struct Band {
    int from, to;
  };
  static Band ChangedRows(const pc::Frame& a, const pc::Frame& b) {
    const Band all{0, a.height - 1};
    if (a.kind != b.kind || a.width != b.width || a.height != b.height) return all;
    if (a.palette != b.palette) return all;
    const std::uint8_t* pa = a.indexed.data();
    const std::uint8_t* pb = b.indexed.data();
    const auto rowBytes = static_cast<std::size_t>(a.width);
    const auto differs = [&](int row) {
      const std::size_t at = static_cast<std::size_t>(row) * rowBytes;
      return std::memcmp(pa + at, pb + at, rowBytes) != 0;
    };
    Band band{0, a.height - 1};
    while (band.from <= band.to && !differs(band.from)) ++band.from;
    while (band.to > band.from && !differs(band.to)) --band.to;
    return band;
  }

  // Shows `frame` scaled into the shared image's `dst`: only the rows made
  // from source rows `band` unless `fresh`. False when the image cannot be
  // had at the window's size.
  bool PresentShared(const pc::Frame& frame, SDL_Rect dst, int outW, int outH, bool fresh,
                     const Band& band) {
    const std::optional<ShmWindow::Pixels> pixels = shm_->Lock(outW, outH);
    if (!pixels) return false;
    const auto stride = static_cast<std::size_t>(pixels->stride);
    if (fresh && !pixels->fresh) {
      // The bars around the picture become black once.
      for (int y = 0; y < outH; ++y) {
        std::fill_n(pixels->data + static_cast<std::size_t>(y) * stride,
                    static_cast<std::size_t>(outW), 0u);
      }
    }
    std::uint32_t* at =
        pixels->data + static_cast<std::size_t>(dst.y) * stride + static_cast<std::size_t>(dst.x);
    if (fresh || pixels->fresh) {
      scaler_.Scale(frame, dst.w, dst.h, at, pixels->stride);
      shm_->Show(SDL_Rect{0, 0, outW, outH});
      return true;
    }
    const SharpScaler::Rows rows =
        scaler_.ScaleBand(frame, dst.w, dst.h, at, pixels->stride, band.from, band.to);
    if (rows.last > rows.first)
      shm_->Show(SDL_Rect{dst.x, dst.y + rows.first, dst.w, rows.last - rows.first});
    return true;
  }

  void Screenshot() {
    std::string path, error;
    if (SaveScreenshot(shown_, options_.screenshot, options_.captureDir, path, error)) {
      std::fprintf(stderr, "vellumar: screenshot %s\n", path.c_str());
    } else {
      std::fprintf(stderr, "vellumar: %s\n", error.c_str());
    }
  }

  void PumpEvents() {
    if (!events_ || events_->SdlHasWork(WallClock::now())) SDL_PumpEvents();
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
      switch (e.type) {
        case SDL_QUIT:
          session_.machine().RequestStop(0, "window closed");
          break;
        case SDL_SYSWMEVENT:
          if (watch_ != nullptr && watch_->IsDestroyed(e))
            session_.machine().RequestStop(0, "window closed");
          break;
        case SDL_WINDOWEVENT:
          // Uncovered: the window system kept nothing of it, draw it all again.
          if (e.window.event == SDL_WINDOWEVENT_EXPOSED) exposed_ = true;
          break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
          const bool down = e.type == SDL_KEYDOWN;
          const SDL_Scancode sc = e.key.keysym.scancode;
          if (sc == SDL_SCANCODE_RETURN && (e.key.keysym.mod & KMOD_ALT)) {
            if (down && !e.key.repeat) {
              fullscreen_ = !fullscreen_;
              SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
            }
            break;  // Alt+Enter is the host's, not the program's
          }
          if (sc == SDL_SCANCODE_F12) {
            if (down && !e.key.repeat) Screenshot();
            break;
          }
          if (e.key.repeat) break;  // the emulated keyboard makes its own repeats
          if (const auto key = PcKeyFor(sc)) {
            if (down) {
              keys_.Press(*key);
            } else {
              keys_.Release(*key);
            }
          }
          break;
        }
        default:
          break;
      }
    }
  }

  const Options& options_;
  Session& session_;
  WindowKeys keys_;
  SDL_Window* window_ = nullptr;
  std::unique_ptr<ServerScaler> server_;  // when the display server scales
  std::unique_ptr<ShmWindow> shm_;        // else, where the server shares memory
  SDL_Surface* surface_ = nullptr;        // the window's pixels as last seen
  int surfaceW_ = 0, surfaceH_ = 0;
  bool exposed_ = false;  // the window must be drawn again whole
  std::optional<X11EventGate> events_;
  std::unique_ptr<X11DisplayWatch> watch_;
  SharpScaler scaler_;
  std::vector<std::uint32_t> scaled_;
  bool fullscreen_ = false;
  SDL_AudioDeviceID audio_ = 0;
  SoundQueue sound_;
  struct Waiting {
    pc::Frame frame;      // without its pixels when it repeats the one before
    bool repeat = false;  // the same picture as the frame before it
  };
  std::list<Waiting> queue_, spare_;  // frames waiting to be shown, and their spare buffers
  bool seenFrame_ = false;
  pc::Frame shown_;
  bool measure_ = false;
  std::vector<SoundQueue::DrainRecord> drains_;
  std::vector<std::pair<WallClock::time_point, std::uint64_t>>
      presents_;  // the frame on the screen, for F12
};

}  // namespace

bool DisplayAvailable() {
  const char* x = std::getenv("DISPLAY");
  const char* wl = std::getenv("WAYLAND_DISPLAY");
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  return (x != nullptr && *x != '\0') || (wl != nullptr && *wl != '\0') ||
         (driver != nullptr && *driver != '\0');
}

int RunWindow(const Options& options) {
  // The window shows pixels the front end has scaled itself: the plain
  // shared-memory path of the window system is the cheapest way to put them
  // there (a user can still ask for another through the environment).
  SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "vellumar: no window (%s); running headless\n", SDL_GetError());
    return -1;
  }
  {
    QuietStandardError quiet;
    SDL_InitSubSystem(SDL_INIT_AUDIO);  // without it the program still runs, in silence
  }
  int status = -1;
  bool displayLost = false;
  {
    Session session(options);
    Window window(options, session);
    if (!window.Open()) {
      std::fprintf(stderr, "vellumar: cannot open a window (%s); running headless\n",
                   SDL_GetError());
    } else {
      Outputs outputs;
      std::string error;
      if (!outputs.Open(options, session.machine(), false, error)) {
        std::fprintf(stderr, "vellumar: %s\n", error.c_str());
        status = 1;
      } else {
        // The window first: what it shows is what the files get.
        outputs.AddFrameSink(&window);
        if (pc::AudioSink* sound = window.sound()) {
          outputs.AddAudioSink(sound);
          if (pc::Fm* fm = session.machine().fm()) fm->SetSleepDelay(kFmSleepDelay);
        }
        outputs.Attach();
        RealTimePacer pacer(window, RealTimePacer::SystemWall());
        pacer.Start(session.machine().Now());
        session.machine().clock().SetPacer(&pacer);
        if (options.avReport) window.MeasureSync();
        status = session.Run(EndScreenFor(options, true));
        window.ReportSync();
        outputs.Detach();
        session.machine().clock().SetPacer(nullptr);
        status = outputs.Finish(status);
      }
    }
    displayLost = window.displayLost();
  }
  // Nothing more is asked of a display that is gone: SDL's video would wait
  // for it for ever.
  if (displayLost) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  } else {
    SDL_Quit();
  }
  return status;
}

}  // namespace host
