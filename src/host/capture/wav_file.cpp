/*
 * Streams 16-bit stereo samples to disk behind a 44-byte header. Open writes the header with a
 * length of zero, Append adds frames in little-endian order and counts them, and Close goes back
 * to the start to write the header again with the final count. The first failure is kept in
 * failed_ and error_; from then on Append does nothing and Close returns that error.
 */
#include "host/capture/wav_file.h"

#include <cerrno>
#include <cstring>

namespace host {

namespace {

void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

void Header(std::uint8_t (&h)[44], int rate, std::uint64_t frames) {
  const std::uint64_t data = frames * 4;
  // The size fields have 32 bits, so a longer recording is capped: at most 0xFFFFFFCC data bytes
  // are declared, and adding 36 gives 0xFFFFFFF0 without wrapping.
  const std::uint32_t dataSize =
      data > 0xFFFFFFF0u - 36 ? 0xFFFFFFF0u - 36 : static_cast<std::uint32_t>(data);
  std::memcpy(h, "RIFF", 4);
  Put32(h + 4, 36 + dataSize);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);  // PCM
  Put16(h + 22, 2);  // stereo
  Put32(h + 24, static_cast<std::uint32_t>(rate));
  Put32(h + 28, static_cast<std::uint32_t>(rate) * 4);
  Put16(h + 32, 4);
  Put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, dataSize);
}

}  // namespace

// Close can reach Fail from here, so whatever the failure handler refers to must still be alive.
WavFile::~WavFile() {
  std::string ignored;
  Close(ignored);
}

bool WavFile::Open(const std::string& path, int sampleRate, std::string& error) {
  file_ = OpenOutputFile(path, identity_, error);
  if (file_ == nullptr) return false;
  path_ = path;
  rate_ = sampleRate;
  std::uint8_t h[44];
  Header(h, rate_, 0);
  // Open still returns true in this case; the failure shows in failed() and in the result of
  // Close.
  if (std::fwrite(h, 1, sizeof h, file_) != sizeof h) Fail();
  return true;
}

void WavFile::SetFailureHandler(std::function<void(const std::string&)> handler) {
  onFailure_ = std::move(handler);
}

void WavFile::Fail() {
  if (failed_) return;
  failed_ = true;
  error_ = "error writing " + path_ + ": " + std::strerror(errno);
  if (onFailure_) onFailure_(error_);
}

void WavFile::Append(const std::int16_t* interleaved, std::size_t frames) {
  if (file_ == nullptr || frames == 0 || failed_) return;
  std::uint8_t buf[4096];
  std::size_t done = 0;
  while (done < frames) {
    // The buffer holds 4096 / 4 = 1024 frames, so 2500 frames go out as 1024, 1024 and 452.
    const std::size_t n = std::min<std::size_t>(frames - done, sizeof buf / 4);
    for (std::size_t i = 0; i < n * 2; ++i)
      Put16(buf + 2 * i, static_cast<std::uint16_t>(interleaved[done * 2 + i]));
    if (std::fwrite(buf, 1, n * 4, file_) != n * 4) {
      Fail();
      return;
    }
    done += n;
  }
  frames_ += frames;
}

bool WavFile::Close(std::string& error) {
  if (file_ != nullptr) {
    if (!failed_) {
      std::uint8_t h[44];
      Header(h, rate_, frames_);
      if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0 ||
          std::fwrite(h, 1, sizeof h, file_) != sizeof h || std::fflush(file_) != 0)
        Fail();
    }
    if (std::fclose(file_) != 0) Fail();
    // With file_ null, a second Close, such as the destructor's, just repeats the result.
    file_ = nullptr;
  }
  if (failed_) error = error_;
  return !failed_;
}

}  // namespace host
