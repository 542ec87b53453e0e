// A 16-bit stereo PCM WAV file written as the samples come; the header's
// sizes are filled in when the file is closed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "host/capture/output_file.h"

namespace host {

class WavFile {
 public:
  WavFile() = default;
  ~WavFile();
  WavFile(const WavFile&) = delete;
  WavFile& operator=(const WavFile&) = delete;

  bool Open(const std::string& path, int sampleRate, std::string& error);
  void Append(const std::int16_t* interleaved, std::size_t frames);
  // Called once, with "error writing PATH: why", at the first write that
  // fails; the file takes nothing after that.
  void SetFailureHandler(std::function<void(const std::string&)> handler);
  // Finishes the header; false with the first error when a write failed at
  // any point.
  bool Close(std::string& error);
  std::uint64_t frames() const { return frames_; }
  bool failed() const { return failed_; }
  const OutputIdentity& identity() const { return identity_; }

 private:
  void Fail();
  std::FILE* file_ = nullptr;
  OutputIdentity identity_;
  std::function<void(const std::string&)> onFailure_;
  std::string error_;
  std::string path_;
  int rate_ = 0;
  std::uint64_t frames_ = 0;
  bool failed_ = false;
};

}  // namespace host
