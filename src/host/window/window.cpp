#include "host/window/window.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <list>
#include <memory>
#include <optional>
#include <vector>

#include "host/capture/outputs.h"
#include "host/capture/recorder.h"
#include "host/capture/screenshot.h"
#include "host/session.h"
#include "host/window/app_icon.h"
#include "host/window/fm_sleep_delay.h"
#include "host/window/hot_keys.h"
#include "host/window/picture_presenter.h"
#include "host/window/real_time_pacer.h"
#include "host/window/scan_codes.h"
#include "host/window/sound_queue.h"
#include "host/window/window_keys.h"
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
// With vsync, the picture is handed over this long before the display's
// next refresh, which the present then waits for: the PC stands still only
// that long, not a whole refresh.
constexpr auto kRefreshEarly = std::chrono::milliseconds(2);

// When the program started (its static objects are made before main).
const WallClock::time_point programStart = WallClock::now();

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

// The sound on its way to the device: the volume (0..256, 0 when muted) is
// applied here, after the files got their copy of the sound.
struct DeviceSound {
  SoundQueue queue;
  std::atomic<int> gain{256};
};

void AudioCallback(void* user, Uint8* stream, int len) {
  auto* sound = static_cast<DeviceSound*>(user);
  auto* out = reinterpret_cast<std::int16_t*>(stream);
  const auto frames = static_cast<std::size_t>(len) / 4;
  sound->queue.Drain(out, frames, WallClock::now());
  const int gain = sound->gain.load(std::memory_order_relaxed);
  if (gain == 256) return;
  for (std::size_t i = 0; i < frames * 2; ++i)
    out[i] = static_cast<std::int16_t>(out[i] * gain / 256);
}

class Window : public pc::FrameSink, public pc::AudioSink, public RealTimePacer::Presenter {
 public:
  Window(const Options& o, Session& s) : options_(o), session_(s), keys_(s.machine()) {
    view_.scaling = o.scaling;
    view_.squarePixels = o.squarePixels;
    volume_ = o.volume;
  }
  ~Window() override {
    StopRecording();
    CloseAudio();
    presenter_.reset();
    if (window_ != nullptr) SDL_DestroyWindow(window_);
  }

  bool Open() {
    const int w = 320 * options_.scale, h = (options_.squarePixels ? 200 : 240) * options_.scale;
    // Hidden and without its name until it can draw: making an OpenGL
    // renderer may have SDL make the window again, and a tool that looks
    // for the window by its name must find the one that stays.
    window_ = SDL_CreateWindow("", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN |
                                   (options_.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
    if (window_ == nullptr) return false;
    presenter_ = OpenPresenter(window_, options_.renderer, options_.vsync);
    if (presenter_ == nullptr) return false;
    vsync_ = presenter_->vsync();
    SDL_DisplayMode mode{};
    const int hz = SDL_GetWindowDisplayMode(window_, &mode) == 0 && mode.refresh_rate > 0
                       ? mode.refresh_rate
                       : 60;
    refresh_ = std::chrono::duration_cast<WallClock::duration>(std::chrono::seconds(1)) / hz;
    fullscreen_ = options_.fullscreen;
    UpdateTitle();
    SetIcon();
    SDL_ShowWindow(window_);
    SDL_ShowCursor(fullscreen_ ? SDL_DISABLE : SDL_ENABLE);
    OpenAudio();
    if (options_.avReport)
      std::fprintf(stderr, "vellumar: drawing with the %s%s\n", presenter_->name().c_str(),
                   vsync_ ? ", vsync" : "");
    return true;
  }

  void SetPacer(RealTimePacer* pacer) { pacer_ = pacer; }

  void OnFrame(const pc::Frame& frame) override {
    if (startRecording_) {
      startRecording_ = false;
      StartRecording(frame);
    }
    if (recorder_ != nullptr) {
      // The recording's own time: its first frame is its frame 0.
      if (!frame.repeated || recordFrame_.indexed.empty()) recordFrame_ = frame;
      recordFrame_.number = frame.number - recordFirst_;
      recorder_->OnFrame(recordFrame_);
    }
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

  void OnSamples(const std::int16_t* interleaved, std::size_t frames) override {
    sound_.queue.OnSamples(interleaved, frames);
    if (recorder_ != nullptr && recordSound_) recorder_->OnSamples(interleaved, frames);
  }

  // With sound, a frame is shown when the sound of its moment is heard: the
  // picture follows the audio device's clock, whatever its latency. Without
  // sound at once. With vsync, at the display's next refresh.
  std::optional<WallClock::time_point> NextDue() override {
    if (queue_.empty()) return std::nullopt;
    const auto due = Due(queue_.front().frame);
    if (!vsync_) return due;
    const auto refresh = nextRefresh_ - kRefreshEarly;
    return due ? std::max(*due, refresh) : refresh;
  }
  void PresentDue(WallClock::time_point now) override {
    if (vsync_) {
      PresentAtRefresh(now);
      return;
    }
    while (!queue_.empty()) {
      Waiting& next = queue_.front();
      const auto due = Due(next.frame);
      if (due && *due > now + kShowEarly && static_cast<int>(queue_.size()) <= kMaxQueuedPictures)
        break;
      if (next.repeat) {
        // The picture on the screen already.
        presenter_->Show(shown_, &shown_, true, view_);
        shown_.number = next.frame.number;
      } else {
        presenter_->Show(next.frame, shownAny_ ? &shown_ : nullptr, false, view_);
        // The shown frame is kept for F12 and to tell an unchanged picture;
        // the one it replaces becomes a spare buffer.
        std::swap(shown_, next.frame);
        shownAny_ = true;
      }
      if (measure_) presents_.push_back({WallClock::now(), shown_.number});
      spare_.splice(spare_.end(), queue_, queue_.begin());
    }
  }
  void OnLead(pc::Time lead) override { sound_.queue.SetLead(lead); }

  // With VELLUMAR_AV_REPORT set: how far the picture and the sound are apart.
  void MeasureSync() {
    measure_ = true;
    drains_.reserve(1 << 20);
    presents_.reserve(1 << 20);
    sound_.queue.LogDrains(&drains_);
  }
  void ReportSync() {
    if (measure_ && !presents_.empty())
      std::fprintf(stderr, "vellumar: first picture %.1f ms after the start\n",
                   std::chrono::duration<double, std::milli>(presents_.front().first - programStart)
                       .count());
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
                 static_cast<unsigned long long>(sound_.queue.underruns()));
  }
  // The sound's way to the device, when there is a device.
  pc::AudioSink* sound() { return audio_ != 0 ? this : nullptr; }

  // A recording the window started ends with the run.
  void StopRecording() {
    if (recorder_ == nullptr) return;
    std::string error;
    const double seconds = recorder_->videoSeconds();
    if (recorder_->Close(error)) {
      std::fprintf(stderr, "vellumar: recording %s ended (%.1f s)\n", recordPath_.c_str(), seconds);
    } else {
      std::fprintf(stderr, "vellumar: %s\n", error.c_str());
    }
    recorder_.reset();
    UpdateTitle();
  }

  void CloseAudio() {
    if (audio_ != 0) SDL_CloseAudioDevice(audio_);
    audio_ = 0;
  }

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

  void UpdateTitle() {
    std::string title = "vellumar";
    if (paused_) title += " (paused)";
    if (muted_) title += " (muted)";
    if (recorder_ != nullptr) title += " (recording)";
    SDL_SetWindowTitle(window_, title.c_str());
  }

  void OpenAudio() {
    SDL_AudioSpec want{}, have{};
    want.freq = kSampleRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = kDeviceFrames;
    want.callback = AudioCallback;
    want.userdata = &sound_;
    SetGain();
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

  void SetGain() { sound_.gain.store(muted_ ? 0 : (volume_ * 256 + 50) / 100); }

  // When a waiting frame is to be shown; none: at once (there is no sound).
  std::optional<WallClock::time_point> Due(const pc::Frame& frame) const {
    if (audio_ == 0) return std::nullopt;
    const auto heard = sound_.queue.HeardAt(SoundOf(frame.number));
    // Before the sound starts, the picture waits for it too.
    return heard ? *heard : WallClock::time_point::max();
  }

  // With vsync: shortly before each refresh of the display, the newest
  // waiting picture whose sound is heard by then; the older ones are passed
  // over (a 70 Hz picture on a 60 Hz display).
  void PresentAtRefresh(WallClock::time_point now) {
    if (now < nextRefresh_ - kRefreshEarly) return;
    bool any = false;
    while (!queue_.empty()) {
      Waiting& next = queue_.front();
      const auto due = Due(next.frame);
      if (due && *due > nextRefresh_ && static_cast<int>(queue_.size()) <= kMaxQueuedPictures)
        break;
      if (next.repeat) {
        shown_.number = next.frame.number;
      } else {
        std::swap(shown_, next.frame);
        changed_ = true;
      }
      spare_.splice(spare_.end(), queue_, queue_.begin());
      any = true;
    }
    if (!any) {
      while (nextRefresh_ <= now) nextRefresh_ += refresh_;
      return;
    }
    presenter_->Show(shown_, nullptr, !changed_, view_);
    changed_ = false;
    const auto shownAt = WallClock::now();  // the present waited for the refresh
    if (measure_) presents_.push_back({shownAt, shown_.number});
    nextRefresh_ = shownAt + refresh_;
  }

  void Screenshot() {
    std::string path, error;
    if (SaveScreenshot(shown_, options_.screenshot, options_.captureDir, path, error)) {
      std::fprintf(stderr, "vellumar: screenshot %s\n", path.c_str());
    } else {
      std::fprintf(stderr, "vellumar: %s\n", error.c_str());
    }
  }

  // Starts the recording Ctrl+F12 asked for, at `frame`: its time 0.
  void StartRecording(const pc::Frame& frame) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(options_.captureDir, ec);
    const auto now = std::chrono::system_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
    fs::path file = fs::absolute(
        fs::path(options_.captureDir) / CaptureName(std::chrono::system_clock::to_time_t(now),
                                                    static_cast<int>(ms.count() % 1000)),
        ec);
    file.replace_extension(options_.recordFormat == VideoFormat::kMkv ? ".mkv" : ".mp4");
    pc::Fm* fm = session_.machine().fm();
    // The sound made before this moment is not the recording's.
    if (fm != nullptr && fm->audioSink() != nullptr) fm->RenderUntilNow();
    RecorderSettings rs;
    rs.path = file.string();
    rs.width = options_.recordWidth;
    rs.height = options_.recordHeight;
    rs.threads = options_.recordThreads;
    rs.sampleRate = kSampleRate;
    recordSound_ = fm != nullptr && fm->audioSink() != nullptr && audio_ != 0;
    rs.audio = recordSound_;
    auto recorder = std::make_unique<Recorder>();
    // Sample 0 of the recording's sound is the moment of its first frame.
    if (recordSound_) {
      recorder->SetAudioStart(std::max<std::int64_t>(
          0, static_cast<std::int64_t>(fm->framesDone()) - SoundOf(frame.number)));
    }
    std::string error;
    if (!recorder->Open(rs, error)) {
      std::fprintf(stderr, "vellumar: %s\n", error.c_str());
      return;
    }
    recorder_ = std::move(recorder);
    recordFirst_ = frame.number;
    recordFrame_.indexed.clear();
    recordPath_ = rs.path;
    std::fprintf(stderr, "vellumar: recording %s\n", recordPath_.c_str());
    UpdateTitle();
  }

  void PumpEvents() {
    SDL_PumpEvents();
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) Handle(e);
    if (paused_) WhilePaused();
  }

  // Paused: virtual time stands, the sound too; the window still answers
  // (its keys, a resize, the close button) until the pause ends.
  void WhilePaused() {
    const auto from = WallClock::now();
    if (audio_ != 0) SDL_PauseAudioDevice(audio_, 1);
    UpdateTitle();
    while (paused_ && !session_.machine().StopRequested()) {
      SDL_Event e;
      if (SDL_WaitEventTimeout(&e, 100) != 0) Handle(e);
      if (redraw_ && shownAny_) presenter_->Show(shown_, nullptr, false, view_);
      redraw_ = false;
    }
    if (audio_ != 0) SDL_PauseAudioDevice(audio_, 0);
    UpdateTitle();
    if (pacer_ != nullptr) pacer_->Skip(WallClock::now() - from);
  }

  void Command(HotKey command) {
    switch (command) {
      case HotKey::kFullscreen:
        fullscreen_ = !fullscreen_;
        SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        SDL_ShowCursor(fullscreen_ ? SDL_DISABLE : SDL_ENABLE);
        break;
      case HotKey::kScreenshot:
        Screenshot();
        break;
      case HotKey::kRecord:
        if (recorder_ != nullptr) {
          StopRecording();
        } else {
          startRecording_ = true;  // at the next frame
        }
        break;
      case HotKey::kPause:
        paused_ = !paused_;
        break;
      case HotKey::kMute:
        muted_ = !muted_;
        SetGain();
        UpdateTitle();
        break;
      case HotKey::kScaling:
        view_.scaling = NextScaling(view_.scaling);
        std::fprintf(stderr, "vellumar: scaling %s\n", ScalingName(view_.scaling));
        break;
      case HotKey::kAspect:
        view_.squarePixels = !view_.squarePixels;
        std::fprintf(stderr, "vellumar: %s\n", view_.squarePixels ? "square pixels" : "4:3");
        break;
    }
    redraw_ = true;
  }

  void Handle(const SDL_Event& e) {
    switch (e.type) {
      case SDL_QUIT:
        session_.machine().RequestStop(0, "window closed");
        break;
      case SDL_WINDOWEVENT:
        // Uncovered or resized: the window system kept nothing of it.
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
            e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          presenter_->Invalidate();
          redraw_ = true;
        }
        break;
      case SDL_RENDER_TARGETS_RESET:
      case SDL_RENDER_DEVICE_RESET:
        presenter_->Invalidate();
        redraw_ = true;
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        const bool down = e.type == SDL_KEYDOWN;
        const SDL_Scancode sc = e.key.keysym.scancode;
        const HotKeys::Result hot = hotKeys_.OnKey(sc, e.key.keysym.mod, down, e.key.repeat != 0);
        if (hot.command) Command(*hot.command);
        if (hot.taken) break;     // the window's, not the program's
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

  const Options& options_;
  Session& session_;
  WindowKeys keys_;
  HotKeys hotKeys_;
  SDL_Window* window_ = nullptr;
  std::unique_ptr<PicturePresenter> presenter_;
  PictureView view_;
  bool vsync_ = false;
  WallClock::duration refresh_{};        // the display's refresh period
  WallClock::time_point nextRefresh_{};  // about when the display refreshes next
  bool changed_ = false;                 // with vsync: shown_ is not on the screen yet
  bool redraw_ = false;                  // the window is to be drawn again
  RealTimePacer* pacer_ = nullptr;
  bool fullscreen_ = false;
  bool paused_ = false, muted_ = false;
  int volume_ = 100;
  SDL_AudioDeviceID audio_ = 0;
  DeviceSound sound_;
  struct Waiting {
    pc::Frame frame;      // without its pixels when it repeats the one before
    bool repeat = false;  // the same picture as the frame before it
  };
  std::list<Waiting> queue_, spare_;  // frames waiting to be shown, and their spare buffers
  bool seenFrame_ = false;
  pc::Frame shown_;  // the frame on the screen, for F12
  bool shownAny_ = false;
  // A recording started with Ctrl+F12.
  bool startRecording_ = false;
  std::unique_ptr<Recorder> recorder_;
  std::uint64_t recordFirst_ = 0;
  pc::Frame recordFrame_;
  bool recordSound_ = false;
  std::string recordPath_;
  bool measure_ = false;
  std::vector<SoundQueue::DrainRecord> drains_;
  std::vector<std::pair<WallClock::time_point, std::uint64_t>> presents_;
};

// A library below SDL may end the process itself when the display goes
// (Xlib's answer to a lost connection, or to an error about a window that
// another client destroyed, is exit()). The run in progress is then ended
// here, inside that exit: its files are finished, the status is 1.
struct RunInProgress {
  Window* window = nullptr;
  Outputs* outputs = nullptr;
};
std::atomic<RunInProgress*> running{nullptr};

void EndRunAtExit() {
  RunInProgress* run = running.exchange(nullptr);
  if (run == nullptr) return;
  std::fflush(stdout);
  std::fprintf(stderr, "vellumar: the display connection was lost (or the window destroyed)\n");
  run->window->StopRecording();
  run->window->CloseAudio();
  run->outputs->Detach();
  const int status = run->outputs->Finish(1);
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace

bool DisplayAvailable(const Options& options) {
  return options.display;
}

int RunWindow(const Options& options) {
  // Without a GPU the window shows pixels the program has scaled itself:
  // SDL's plain window surface is the cheapest way to put them there (by
  // default SDL would draw that surface through OpenGL, in software). The
  // environment may still ask otherwise.
  SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "vellumar: no window (%s); running headless\n", SDL_GetError());
    return -1;
  }
  {
    QuietStandardError quiet;
    SDL_InitSubSystem(SDL_INIT_AUDIO);  // without it the program still runs, in silence
  }
  static const bool atExit = std::atexit(EndRunAtExit) == 0;
  (void)atExit;
  int status = -1;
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
        window.SetPacer(&pacer);
        session.machine().clock().SetPacer(&pacer);
        if (options.avReport) window.MeasureSync();
        RunInProgress run{&window, &outputs};
        running.store(&run);
        status = session.Run(EndScreenFor(options, true));
        running.store(nullptr);
        window.ReportSync();
        window.StopRecording();
        outputs.Detach();
        session.machine().clock().SetPacer(nullptr);
        window.SetPacer(nullptr);
        status = outputs.Finish(status);
      }
    }
  }
  SDL_Quit();
  return status;
}

}  // namespace host
