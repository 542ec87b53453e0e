// The web front end: the same PC and program in a browser page. The page
// (page/page.js) owns the canvas, Web Audio, the keyboard and the files;
// this side runs a session on the PC and hands frames, samples and the end of
// the run across to it.
//
// A browser's main thread cannot sleep, and the PC paces by sleeping inside
// its calls. Built with Asyncify, a sleep here unwinds the program's stack to
// the browser's event loop and rewinds it when the page wakes it up, so the
// program keeps its plain blocking loops and the page stays responsive.
//
// Fast mode needs no sleep: the page runs it in a Web Worker (page/fast-worker.js),
// from a second build of this file without Asyncify (VELLUMAR_WEB_WORKER), where
// the program's loops block the worker and never the page. Asyncify's
// instrumentation of nearly the whole program would cost about a tenth of
// the speed there for nothing.
//
// In real time the PC is held to the clock of the page's sound (the audio
// worklet's output) and each picture is shown when the sound of its moment
// is heard, as in the window. In fast mode there is no sound and no pacing:
// virtual time runs as fast as the browser computes, yielding to the page a
// few times a second.
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "host/capture/frame_hash.h"
#include "host/cli/key_script.h"
#include "host/cli/key_usage.h"
#include "host/cli/options.h"
#include "host/scaling/sharp_scale.h"
#include "host/session.h"
#include "host/window/fm_sleep_delay.h"
#include "host/window/real_time_pacer.h"
#include "host/window/window_keys.h"
#include "pc/audio.h"
#include "pc/fm.h"
#include "pc/frame.h"
#include "pc/vga.h"

namespace {

using WallClock = host::RealTimePacer::WallClock;

// --- The page's side (page/page.js, in fast mode page/fast-worker.js; Module.page) ------

// The page's clock in milliseconds: the sound's output clock while there is
// sound, else performance.now().
EM_JS(double, PageNowMs, (), { return Module.page.nowMs(); });
#ifdef VELLUMAR_WEB_WORKER
// The worker's build runs fast mode only and never sleeps.
constexpr bool kCanSleep = false;
EM_JS(void, PageSleep, (double ms), { throw new Error('vellumar: the worker cannot sleep'); });
#else
constexpr bool kCanSleep = true;
// Gives the browser its turn for `ms` milliseconds (0: one turn of the event loop).
EM_JS(void, PageSleep, (double ms),
      { Asyncify.handleSleep(function(wakeUp) { Module.page.sleep(ms, wakeUp); }); });
#endif
// When frame `frame` of the sound stream is heard, on the page's clock; NaN
// while the sound has not started.
EM_JS(double, PageHeardAtMs, (double frame), { return Module.page.heardAtMs(frame); });
// The size of the picture on the page, in device pixels (4:3, inside the page's stage).
EM_JS(int, PageTargetWidth, (), { return Module.page.targetWidth(); });
EM_JS(int, PageTargetHeight, (), { return Module.page.targetHeight(); });
// `rgba`: the picture at its size on the page; `indexed` and `lut`: the
// frame at its own size as colour indices and the 256 colours (R, G, B, 255
// bytes) they stand for, which the page turns into pixels only for a
// screenshot (all three stay valid until the next call). `dueMs`: when the
// picture's sound is heard on the page's clock (NaN: no sound), for the
// page's measure of how far apart the two are.
EM_JS(void, PageShow,
      (const std::uint8_t* rgba, int width, int height, const std::uint8_t* indexed,
       const std::uint32_t* lut, int nativeWidth, int nativeHeight, double dueMs),
      { Module.page.show(rgba, width, height, indexed, lut, nativeWidth, nativeHeight, dueMs); });
EM_JS(void, PageSound, (const std::int16_t* interleaved, int frames),
      { Module.page.sound(interleaved, frames); });
// Key events since the last call, one int each: the key's USB HID usage, bit
// 16 set for a press. At most `room`; the rest wait for the next call.
EM_JS(int, PageTakeKeys, (std::int32_t * out, int room),
      { return Module.page.takeKeys(out, room); });
// True when the page wants the run to end (a new NFO to run with).
EM_JS(int, PageWantsStop, (), { return Module.page.wantsStop() ? 1 : 0; });
EM_JS(void, PageFinished, (int status, const char* hashes, const char* message),
      { Module.page.finished(status, UTF8ToString(hashes), UTF8ToString(message)); });

WallClock::time_point AsWall(double ms) {
  return WallClock::time_point(std::chrono::duration_cast<WallClock::duration>(
      std::chrono::duration<double, std::milli>(ms)));
}
double AsMs(WallClock::time_point t) {
  return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

// The frame of the chip's sound made at the start of display frame `number`.
double SoundOf(std::uint64_t number) {
  const pc::Time t = pc::vga_timing::FrameStart(static_cast<std::int64_t>(number));
  return static_cast<double>(static_cast<pc::Wide>(t) * pc::Fm::kDefaultSampleRate /
                             pc::kPicosPerSecond);
}

class PageWall : public host::RealTimePacer::Wall {
 public:
  WallClock::time_point Now() override { return AsWall(PageNowMs()); }
  void SleepUntil(WallClock::time_point t) override {
    PageSleep(std::max(0.0, AsMs(t) - PageNowMs()));
  }
};

// The picture on the page, the keys from it, and the frame hashes.
class Screen : public pc::FrameSink, public host::RealTimePacer::Presenter {
 public:
  // Pictures waiting for their sound; more than this (the sound stalled) and
  // they are shown anyway. The page's sound comes about 120 ms after it is
  // made (its prebuffer, the chunks it is posted in, the output's latency):
  // 16 pictures are 228 ms.
  static constexpr std::size_t kMaxQueued = 16;
  // In fast mode a picture is shown at most this often (milliseconds).
  static constexpr double kFastShowEvery = 50;

  // `paced`: in real time; `sound`: the page plays the sound, and each
  // picture waits for its own.
  Screen(host::Session& session, bool paced, bool sound, bool hashes)
      : session_(session),
        keys_(session.machine()),
        paced_(paced),
        sound_(sound),
        hashing_(hashes) {}

  void OnFrame(const pc::Frame& frame) override {
    if (hashing_) hashes_ += host::FrameHashLine(frame);
    // Keys and the page's requests are taken between the machine's events,
    // once a picture, as the window does.
    TakeKeys();
    if (PageWantsStop()) session_.machine().RequestStop(0, "the page starts a new run");
    // A picture the VGA knows to repeat the last one (the viewer at rest)
    // changes nothing on the page, unless the page has changed its size.
    if (frame.repeated && seen_ && PageTargetWidth() == targetWidth_ &&
        PageTargetHeight() == targetHeight_)
      return;
    seen_ = true;
    if (!paced_) {
      // The VGA keeps its frame, so the last one can still be shown at the end.
      last_ = &frame;
      const double now = PageNowMs();
      if (now - lastShown_ >= kFastShowEvery) {
        lastShown_ = now;
        Show(frame);
      }
      return;
    }
    if (spare_.empty()) spare_.emplace_back();
    queue_.splice(queue_.end(), spare_, spare_.begin());
    queue_.back() = frame;
    PresentDue(WallClock::now());
  }

  std::optional<WallClock::time_point> NextDue() override {
    if (queue_.empty()) return std::nullopt;
    return Due(queue_.front());
  }
  void PresentDue(WallClock::time_point) override {
    const WallClock::time_point now = AsWall(PageNowMs());
    while (!queue_.empty()) {
      const auto due = Due(queue_.front());
      if (due && *due > now && queue_.size() <= kMaxQueued) break;
      Show(queue_.front(), due && *due != WallClock::time_point::max() ? AsMs(*due) : kNoDue);
      spare_.splice(spare_.end(), queue_, queue_.begin());
    }
  }
  void OnLead(pc::Time) override {}

  // The pictures still waiting, at the end of a run (in fast mode the last
  // one, which may not have been shown). The machine must still be there.
  void Flush() {
    while (!queue_.empty()) {
      Show(queue_.front());
      queue_.pop_front();
    }
    if (last_ != nullptr) Show(*last_);
    last_ = nullptr;
  }
  const std::string& hashes() const { return hashes_; }

 private:
  // When the sound of the frame's moment is heard; before the sound has
  // started the picture waits for it (up to kMaxQueued pictures). Without
  // sound at once.
  std::optional<WallClock::time_point> Due(const pc::Frame& frame) const {
    if (!sound_) return std::nullopt;
    const double heard = PageHeardAtMs(SoundOf(frame.number));
    if (heard != heard) return WallClock::time_point::max();
    return AsWall(heard);
  }

  static constexpr double kNoDue = std::numeric_limits<double>::quiet_NaN();

  // The picture scaled here as the window scales it (nearest by a whole
  // factor, then linear) to its size on the page, and handed over as RGBA,
  // with the frame at its own size beside it.
  void Show(const pc::Frame& frame, double dueMs = kNoDue) {
    targetWidth_ = PageTargetWidth();
    targetHeight_ = PageTargetHeight();
    const int w = std::max(1, targetWidth_), h = std::max(1, targetHeight_);
    rgba_.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    // ImageData takes the bytes R, G, B, A.
    scaler_.ScaleRows(frame, w, h, host::PixelFormat::kRgba32, rgba_.data(),
                      static_cast<std::size_t>(w) * 4, host::SharpScaler::Rows{0, h});
    // The frame at its own size, for a screenshot: kept as it is (a copy:
    // the queue reuses its frames) with its colours beside it; the page
    // makes its pixels only for the rare picture that is saved.
    indexed_.assign(frame.indexed.begin(), frame.indexed.end());
    for (std::size_t i = 0; i < lut_.size(); ++i) {
      const pc::Rgb6& c = frame.palette[i];
      lut_[i] = AsRgba(static_cast<std::uint32_t>(pc::Dac6To8(c.r)) << 16 |
                       static_cast<std::uint32_t>(pc::Dac6To8(c.g)) << 8 | pc::Dac6To8(c.b));
    }
    PageShow(reinterpret_cast<const std::uint8_t*>(rgba_.data()), w, h, indexed_.data(),
             lut_.data(), frame.width, frame.height, dueMs);
  }
  static constexpr std::uint32_t AsRgba(std::uint32_t xrgb) {
    return ((xrgb >> 16) & 0xFFu) | (xrgb & 0xFF00u) | ((xrgb & 0xFFu) << 16) | 0xFF000000u;
  }

  void TakeKeys() {
    std::int32_t events[64];
    int n = 0;
    while ((n = PageTakeKeys(events, 64)) > 0) {
      for (int i = 0; i < n; ++i) {
        const auto key = host::PcKeyForUsage(static_cast<std::uint16_t>(events[i] & 0xFFFF));
        if (!key) continue;
        if ((events[i] & 0x10000) != 0) {
          keys_.Press(*key);
        } else {
          keys_.Release(*key);
        }
      }
      if (n < 64) break;
    }
  }

  host::Session& session_;
  host::WindowKeys keys_;
  const bool paced_;
  const bool sound_;
  const bool hashing_;
  std::string hashes_;
  std::list<pc::Frame> queue_, spare_;
  std::vector<std::uint32_t> rgba_;
  std::vector<std::uint8_t> indexed_;     // the frame last shown, at its own size
  std::array<std::uint32_t, 256> lut_{};  // its colours as the page's bytes
  host::SharpScaler scaler_;
  double lastShown_ = -1e9;
  const pc::Frame* last_ = nullptr;  // fast mode: the last frame the VGA scanned out
  bool seen_ = false;
  int targetWidth_ = 0, targetHeight_ = 0;  // the page's size of the picture, last shown
};

class Sound : public pc::AudioSink {
 public:
  void OnSamples(const std::int16_t* interleaved, std::size_t frames) override {
    PageSound(interleaved, static_cast<int>(frames));
  }
};

// Fast mode: no pacing, but the page gets a turn of its event loop every
// kYieldEvery milliseconds, so that it stays responsive and shows progress.
class YieldingPacer : public pc::Pacer {
 public:
  static constexpr double kYieldEvery = 40;
  static constexpr pc::Time kCheckStep = pc::Millis(5);  // virtual time between looks at the clock

  void WaitUntil(pc::Time t) override {
    if (t < nextCheck_) return;
    nextCheck_ = t + kCheckStep;
    if (PageNowMs() - lastYield_ < kYieldEvery) return;
    PageSleep(0);
    lastYield_ = PageNowMs();
  }

 private:
  pc::Time nextCheck_ = 0;
  double lastYield_ = 0;
};

int RunOnPage(const host::Options& options, bool sound) {
  const bool fast = options.headless;
  if (!kCanSleep && !fast) {
    const char* error = "this build runs only in fast mode (--headless)";
    std::fprintf(stderr, "vellumar: %s\n", error);
    PageFinished(2, "", error);
    return 2;
  }
  host::Session session(options);
  pc::Machine& machine = session.machine();
  pc::Fm* fm = machine.fm();
  const bool withSound = sound && !fast && fm != nullptr;
  Screen screen(session, !fast, withSound, !options.frameHashesFile.empty());
  Sound speaker;
  machine.vga().SetFrameSink(&screen);
  if (withSound) {
    fm->SetSampleRate(pc::Fm::kDefaultSampleRate);
    fm->SetAudioSink(&speaker);
    fm->SetSleepDelay(host::kFmSleepDelay);
  }
  PageWall wall;
  host::RealTimePacer realTime(screen, wall);
  YieldingPacer yielding;
  if (fast) {
    // In the worker nothing waits for a turn: the run goes flat out.
    if (kCanSleep) machine.clock().SetPacer(&yielding);
  } else {
    realTime.Start(machine.Now());
    machine.clock().SetPacer(&realTime);
  }
  // The screen the program leaves and DOS's prompt, as in the window: until a
  // key on a page that plays in real time, else for its moment.
  const int status = session.Run(host::EndScreenFor(options, !fast));
  if (withSound) {
    fm->RenderUntilNow();
    fm->SetAudioSink(nullptr);
  }
  machine.clock().SetPacer(nullptr);
  machine.vga().SetFrameSink(nullptr);
  screen.Flush();
  PageFinished(status, screen.hashes().c_str(), "");
  return status;
}

}  // namespace

extern "C" {

// The sound's rate, for the page's AudioContext: the FM chip's.
EMSCRIPTEN_KEEPALIVE int vellumar_sample_rate() {
  return pc::Fm::kDefaultSampleRate;
}

// One run from power-on. `args`: the command line as the native program takes
// it, the arguments separated by the unit separator (1Fh). `sound`: the page
// plays the sound (it has an audio worklet running). Returns the exit status,
// which also goes to the page with the frame hashes.
EMSCRIPTEN_KEEPALIVE int vellumar_run(const char* args, int sound) {
  std::vector<std::string> list;
  std::string all(args);
  if (!all.empty()) {
    std::size_t start = 0;
    for (;;) {
      const std::size_t sep = all.find('\x1f', start);
      list.push_back(all.substr(start, sep == std::string::npos ? std::string::npos : sep - start));
      if (sep == std::string::npos) break;
      start = sep + 1;
    }
  }
  std::string error;
  const auto options = host::ParseOptions(list, error);
  if (!options || !host::ParseKeyScript(options->keys, error)) {
    std::fprintf(stderr, "vellumar: %s\n", error.c_str());
    PageFinished(2, "", error.c_str());
    return 2;
  }
  try {
    return RunOnPage(*options, sound != 0);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vellumar: %s\n", e.what());
    PageFinished(1, "", e.what());
    return 1;
  }
}

}  // extern "C"
