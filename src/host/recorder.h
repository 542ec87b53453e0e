// Capture to a video file through the FFmpeg libraries: every displayed frame
// becomes exactly one video frame, time-stamped by its frame number in the
// display's own time base (1796/125875 s, one refresh), and the sound goes
// beside it, time-stamped by its sample count, so picture and sound stay in
// sync for any length of run.
//
//   .mp4  H.264 (libx264, yuv420p, preset veryfast, crf 18) and AAC
//   .mkv  lossless FFV1 (bgr0) and FLAC
//
// The picture is scaled with whole-pixel sharpness to a 4:3 picture: first
// nearest-neighbour by the largest whole factor that fits in both directions,
// then bilinear to the final size. 320x200 mode 13h frames and 720x400 text
// frames both fill the same 4:3 picture, as on the monitor.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc/audio.h"
#include "pc/frame.h"

namespace host {

enum class VideoFormat { kMp4, kMkv };

// The format a file name asks for, by its extension (in any case).
std::optional<VideoFormat> VideoFormatFor(const std::string& path);

// The display's frame period as a fraction of a second: 359200 dots of the
// 25.175 MHz dot clock.
inline constexpr int kFramePeriodNum = 1796;
inline constexpr int kFramePeriodDen = 125875;

// --- The deterministic scaler -------------------------------------------------

// Where the 4:3 picture lies in an output frame: the largest 4:3 rectangle of
// even size that fits, centred (the whole frame when it is 4:3 itself).
struct PictureRect {
  int x = 0, y = 0, width = 0, height = 0;
};
PictureRect FitPicture(int outWidth, int outHeight);

// The nearest-neighbour factor: the largest whole k with k * w <= width and
// k * h <= height, at least 1.
int WholeFactor(int w, int h, int width, int height);

// A frame's pixels as 8-bit RGB at its native size (a graphics frame through
// its DAC palette, 6-bit components widened as the DAC does).
void FrameToRgb(const pc::Frame& frame, std::vector<std::uint8_t>& rgb);

// Scales a w x h RGB picture into an outWidth x outHeight RGB frame: the
// picture fills FitPicture(), the rest is black. Integer arithmetic only, so
// the result is the same on every machine. Keeps its tables between calls of
// the same sizes.
class PictureScaler {
 public:
  void Scale(const std::uint8_t* rgb, int w, int h, int outWidth, int outHeight, std::uint8_t* out);

 private:
  struct Tap {
    int i0 = 0, i1 = 0;  // source indices
    int f = 0;           // weight of i1, 0..256
  };
  void Prepare(int w, int h, int outWidth, int outHeight);
  int w_ = 0, h_ = 0, outWidth_ = 0, outHeight_ = 0;
  PictureRect rect_;
  std::vector<Tap> xTaps_, yTaps_;
  bool xCopy_ = false;              // every horizontal tap is a plain copy
  std::vector<std::uint8_t> rows_;  // the source rows, scaled horizontally
};

// Convenience: a new outWidth x outHeight x 3 buffer.
std::vector<std::uint8_t> ScalePicture(const std::uint8_t* rgb, int w, int h, int outWidth,
                                       int outHeight);

// --- The recorder --------------------------------------------------------------

struct RecorderSettings {
  std::string path;
  int width = 1280, height = 960;  // even
  int sampleRate = 48000;          // of the stereo 16-bit sound given to OnSamples
  bool audio = true;               // false: a video without a sound track
  bool progress = false;           // a progress line on standard error every wall second
};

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
  std::int64_t framesWritten() const;  // video frames encoded, repeats included
  std::int64_t framesRepeated() const;
  std::int64_t samplesWritten() const;
  double videoSeconds() const;  // framesWritten() display periods

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace host
