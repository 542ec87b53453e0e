// Sinks that pass every frame or every block of samples on to several sinks,
// in the order they were added: the window and the recorder, the PNG writer
// and the hash writer, the WAV file and the video's sound track.
#pragma once

#include <algorithm>
#include <vector>

#include "pc/audio.h"
#include "pc/frame.h"

namespace host {

class FanOutFrameSink : public pc::FrameSink {
 public:
  // A null sink is ignored; a sink added twice receives each frame once.
  void Add(pc::FrameSink* sink) {
    if (sink != nullptr && std::find(sinks_.begin(), sinks_.end(), sink) == sinks_.end())
      sinks_.push_back(sink);
  }
  void Remove(pc::FrameSink* sink) { std::erase(sinks_, sink); }
  bool empty() const { return sinks_.empty(); }
  void OnFrame(const pc::Frame& frame) override {
    for (pc::FrameSink* s : sinks_) s->OnFrame(frame);
  }

 private:
  std::vector<pc::FrameSink*> sinks_;
};

class FanOutAudioSink : public pc::AudioSink {
 public:
  void Add(pc::AudioSink* sink) {
    if (sink != nullptr && std::find(sinks_.begin(), sinks_.end(), sink) == sinks_.end())
      sinks_.push_back(sink);
  }
  void Remove(pc::AudioSink* sink) { std::erase(sinks_, sink); }
  bool empty() const { return sinks_.empty(); }
  void OnSamples(const std::int16_t* interleaved, std::size_t frames) override {
    for (pc::AudioSink* s : sinks_) s->OnSamples(interleaved, frames);
  }

 private:
  std::vector<pc::AudioSink*> sinks_;
};

}  // namespace host
