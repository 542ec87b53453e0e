// What the recorder hands its work to: the encoders behind a plain interface.
// They live in a module of their own (kEncoderModule, beside the program),
// which the recorder loads at its first recording: FFmpeg and the hundred and
// more libraries it pulls in are then not loaded, mapped and relocated at
// every start of a program that does not record.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/capture/recorder.h"

namespace host {

// The same calls as Recorder's, which forwards them; Open is given the
// format, and the settings are already checked.
class VideoEncoder : public pc::FrameSink, public pc::AudioSink {
 public:
  virtual bool Open(const RecorderSettings& settings, VideoFormat format, std::string& error) = 0;
  virtual void SetAudioStart(std::int64_t sampleIndex) = 0;
  virtual void SetFailureHandler(std::function<void(const std::string&)> handler) = 0;
  virtual bool Close(std::string& error) = 0;
  virtual bool open() const = 0;
  virtual bool failed() const = 0;
  virtual std::int64_t framesWritten() const = 0;
  virtual std::int64_t framesRepeated() const = 0;
  virtual std::int64_t samplesWritten() const = 0;
  virtual double videoSeconds() const = 0;
};

// The module's file name, and its one entry point: a new encoder, which the
// caller owns.
inline constexpr char kEncoderModule[] = "vellumar-encoders.so";
inline constexpr char kMakeVideoEncoder[] = "vellumar_make_video_encoder";
using MakeVideoEncoder = VideoEncoder* (*)();

}  // namespace host
