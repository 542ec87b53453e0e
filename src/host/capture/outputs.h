// What a run writes besides showing it: frames as PNG files, per-frame
// hashes, the sound as WAV, a video recording. Both front ends use it; the
// window adds its own picture and sound as further sinks.
#pragma once

#include <memory>
#include <string>

#include "host/capture/fan_out.h"
#include "host/cli/options.h"
#include "pc/machine.h"

namespace host {

class FrameWriter;
class FrameHashWriter;
class WavFile;
class WavSink;
class Recorder;

class Outputs {
 public:
  Outputs();
  ~Outputs();
  Outputs(const Outputs&) = delete;
  Outputs& operator=(const Outputs&) = delete;

  // Creates the files the options ask for. False with a message when one
  // cannot be created (those created before it are removed again).
  // `progress`: a recording reports its progress.
  bool Open(const Options& options, pc::Machine& machine, bool progress, std::string& error);
  // More receivers of the frames and the sound (the window's own).
  void AddFrameSink(pc::FrameSink* sink);
  void AddAudioSink(pc::AudioSink* sink);
  // Puts all receivers on the machine; Detach (or Finish) takes them off.
  void Attach();
  void Detach();
  // Finishes the files after the run; returns the run's exit status, or 1
  // when any output failed to write (that output is then removed).
  int Finish(int status);

 private:
  bool OpenAll(const Options& options, pc::Machine& machine, bool progress, std::string& error);
  pc::Machine* machine_ = nullptr;
  bool attached_ = false;
  FanOutFrameSink frameSinks_;
  FanOutAudioSink audioSinks_;
  std::unique_ptr<FrameWriter> frames_;
  std::string framesDir_;
  std::unique_ptr<FrameHashWriter> hashes_;
  std::unique_ptr<WavFile> wav_;
  std::unique_ptr<WavSink> wavSink_;
  std::unique_ptr<Recorder> recorder_;
};

}  // namespace host
