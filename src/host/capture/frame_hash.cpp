/*
 * Reduces byte blocks, frames and files to 64-bit hashes and prints them as text. Each hash
 * function creates a Hasher, feeds it through Add and takes the result from Finish. Add carries
 * incomplete words from call to call, so only the joined byte sequence matters, not how it was cut
 * up.
 */
#include "host/capture/frame_hash.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/scaling/frame_pixels.h"

namespace host {

namespace {

constexpr std::uint64_t kPrime = 0x100000001b3ull;  // the FNV-1a prime

// The lowest address gives the lowest byte whatever the host's byte order: 01 02 and six zeros
// load as 0x0201.
std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// The streaming form of HashBytes, so a frame's parts hash as one sequence.
class Hasher {
 public:
  explicit Hasher(std::uint64_t seed) : h_(seed) {}
  void Add(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    length_ += size;
    // The word left open by the previous call is completed first: a frame's 12-byte header leaves
    // 4 bytes pending, and the first 4 bytes of the picture finish that word.
    if (pending_ > 0) {
      while (size > 0 && pending_ < 8) {
        tail_[pending_++] = *p++;
        --size;
      }
      if (pending_ < 8) return;
      Mix(Load64(tail_));
      pending_ = 0;
    }
    for (; size >= 8; size -= 8, p += 8) Mix(Load64(p));
    while (size > 0) {
      tail_[pending_++] = *p++;
      --size;
    }
  }
  std::uint64_t Finish() {
    // The tail, zero-padded, and the length, so that inputs that differ only
    // in trailing zero bytes differ too.
    std::uint8_t last[8] = {};
    // Beyond pending_ bytes, tail_ may still hold bytes of an earlier word, which must not reach
    // the hash.
    std::memcpy(last, tail_, pending_);
    Mix(Load64(last));
    Mix(length_);
    std::uint64_t h = h_;
    // Xor-shifts and odd multipliers are reversible, so distinct states stay distinct here.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
  }

 private:
  void Mix(std::uint64_t word) { h_ = (h_ ^ word) * kPrime; }
  std::uint64_t h_;
  std::uint64_t length_ = 0;
  std::uint8_t tail_[8] = {};
  std::size_t pending_ = 0;
};

}  // namespace

std::uint64_t HashBytes(const void* data, std::size_t size, std::uint64_t seed) {
  Hasher h(seed);
  h.Add(data, size);
  return h.Finish();
}

std::uint64_t HashFrame(const pc::Frame& frame) {
  Hasher h(kHashSeed);
  const std::uint32_t header[3] = {frame.kind == pc::Frame::Kind::kGraphics ? 1u : 0u,
                                   static_cast<std::uint32_t>(frame.width),
                                   static_cast<std::uint32_t>(frame.height)};
  h.Add(header, sizeof header);
  if (frame.kind == pc::Frame::Kind::kGraphics) {
    h.Add(frame.indexed.data(), frame.indexed.size());
    std::uint8_t palette[256 * 3];
    for (std::size_t i = 0; i < 256; ++i) {
      palette[3 * i] = frame.palette[i].r;
      palette[3 * i + 1] = frame.palette[i].g;
      palette[3 * i + 2] = frame.palette[i].b;
    }
    h.Add(palette, sizeof palette);
  } else {
    // A text screen hashes as the 8-bit RGB of its dots (the room kept from
    // one frame to the next).
    thread_local std::vector<std::uint8_t> rgb;
    FrameToRgb(frame, rgb);
    h.Add(rgb.data(), rgb.size());
  }
  return h.Finish();
}

bool HashFile(const std::string& path, std::uint64_t& hash, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  Hasher h(kHashSeed);
  std::vector<std::uint8_t> buf(1 << 16);
  std::size_t n = 0;
  while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) h.Add(buf.data(), n);
  // fread returns 0 both at the end and on an error, so the stream is asked, and before fclose
  // ends it.
  const bool bad = std::ferror(f) != 0;
  std::fclose(f);
  if (bad) {
    error = "error reading " + path;
    return false;
  }
  hash = h.Finish();
  return true;
}

std::string HashHex(std::uint64_t hash) {
  char s[17];
  std::snprintf(s, sizeof s, "%016llx", static_cast<unsigned long long>(hash));
  return s;
}

std::string FrameHashLine(const pc::Frame& frame) {
  char number[24];
  // At most 20 digits, a space and the terminator fit in 24. Frame 42 gives "000042 "; numbers
  // above 999999 widen the column.
  std::snprintf(number, sizeof number, "%06llu ", static_cast<unsigned long long>(frame.number));
  return number + HashHex(HashFrame(frame)) + "\n";
}

}  // namespace host
