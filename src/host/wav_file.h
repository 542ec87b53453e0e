// A 16-bit stereo PCM WAV file written as the samples come; the header's
// sizes are filled in when the file is closed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace host {

class WavFile {
 public:
  WavFile() = default;
  ~WavFile();
  WavFile(const WavFile&) = delete;
  WavFile& operator=(const WavFile&) = delete;

  bool Open(const std::string& path, int sampleRate, std::string& error);
  void Append(const std::int16_t* interleaved, std::size_t frames);
  // Finishes the header; false when a write failed at any point.
  bool Close(std::string& error);
  std::uint64_t frames() const { return frames_; }

 private:
  std::FILE* file_ = nullptr;
  std::string path_;
  int rate_ = 0;
  std::uint64_t frames_ = 0;
  bool failed_ = false;
};

}  // namespace host
