// Capture to a video file through the FFmpeg libraries: every displayed frame
// that shows a new picture becomes one video frame, time-stamped by its frame
// number in the display's own time base (1796/125875 s, one refresh); a
// picture the same as the one before (a held title, a still page) is not
// coded again, the one before lasts until the next (a variable frame rate),
// and the last picture is sent again at the run's last refresh so that the
// video lasts as long as the run. The sound goes beside it, time-stamped by
// its sample count, so picture and sound stay in sync for any length of run.
//
//   .mp4  H.264 (libx264, yuv420p, preset ultrafast, crf 23, frame threads)
//         and AAC
//   .mkv  lossless MagicYUV (planar RGB) and FLAC
//
// The picture is scaled with whole-pixel sharpness to a 4:3 picture by the
// scaler the window uses (sharp_scale.h). The encoders are loaded at the first Open
// (video_encoder.h); a program that never records never loads FFmpeg.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/capture/output_file.h"
#include "pc/audio.h"
#include "pc/fm.h"
#include "pc/frame.h"
#include "pc/vga.h"

namespace host {

enum class VideoFormat { kMp4, kMkv };

// The format a file name asks for, by its extension (in any case).
std::optional<VideoFormat> VideoFormatFor(const std::string& path);

// The display's frame period as a fraction of a second, as the VGA defines
// it (as ints, for FFmpeg's rationals).
inline constexpr int kFramePeriodNum = static_cast<int>(pc::vga_timing::kFramePeriodNum);
inline constexpr int kFramePeriodDen = static_cast<int>(pc::vga_timing::kFramePeriodDen);

// Threads a recording uses unless told: for H.264 enough for ten times real
// time at the default size on a machine of today, few enough to leave the
// others free; the lossless codec spends about three times the CPU a frame
// and takes twice as many for five times real time (bench/README.md).
inline constexpr int kDefaultRecordThreadsMp4 = 4;
inline constexpr int kDefaultRecordThreadsMkv = 8;
inline constexpr int kMaxRecordThreads = 64;
// The threads a recording of `format` uses when `requested` of them are
// asked for (0: the default for the format).
int RecordThreadsFor(VideoFormat format, int requested);

// --- The recorder --------------------------------------------------------------

struct RecorderSettings {
  std::string path;
  // What the encoders open, when not `path` itself: the recorder opens the
  // file first (output_file.h) and hands over the one it opened.
  std::string target;
  int width = 1280, height = 960;               // even
  int sampleRate = pc::Fm::kDefaultSampleRate;  // of the stereo 16-bit sound given to OnSamples
  bool audio = true;                            // false: a video without a sound track
  bool progress = false;  // a progress line on standard error every wall second
  int threads = 0;        // for scaling, converting and encoding (0: RecordThreadsFor's default)
};

class VideoEncoder;

class Recorder : public pc::FrameSink, public pc::AudioSink {
 public:
  Recorder();
  // Finalises the file (as Close) if that has not been done.
  ~Recorder() override;
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Creates the file and its encoders. False with a message when the format
  // is unknown or the file cannot be written.
  bool Open(const RecorderSettings& settings, std::string& error);

  // The index, on the sample clock counted from time 0, of the first sample
  // that OnSamples will be given (default 0): the sound's time stamps start
  // there, so that sound attached later than time 0 stays in sync.
  void SetAudioStart(std::int64_t sampleIndex);

  // A frame: encoded at time stamp frame.number. A frame whose number is not
  // above the last one is dropped (it was shown already); a gap in the numbers
  // is filled with the last picture, so each refresh has its frame.
  void OnFrame(const pc::Frame& frame) override;
  void OnSamples(const std::int16_t* interleaved, std::size_t frames) override;

  // Called once, on the thread of OnFrame/OnSamples, when encoding or writing
  // fails; the recorder ignores everything after that, and Close reports it.
  void SetFailureHandler(std::function<void(const std::string&)> handler);

  // Flushes the encoders, writes the trailer and closes the file; false with
  // the first error when anything failed since Open. A file that failed to
  // write is still finalised as far as possible.
  bool Close(std::string& error);

  bool open() const;
  bool failed() const;
  const OutputIdentity& identity() const { return identity_; }
  std::int64_t framesWritten() const;  // video frames encoded
  // Refreshes that showed the picture before them, left out of the file.
  std::int64_t framesRepeated() const;
  std::int64_t samplesWritten() const;
  double videoSeconds() const;  // display periods up to the last frame written

 private:
  std::unique_ptr<VideoEncoder> encoder_;  // loaded at the first Open that gets that far
  OutputIdentity identity_;
  std::int64_t audioStart_ = 0;
  std::function<void(const std::string&)> onFailure_;
};

}  // namespace host
