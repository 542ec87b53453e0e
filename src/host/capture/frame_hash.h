// Fast 64-bit hashes of displayed frames and of files, for golden runs: a
// run is reduced to one hash per frame, so that a test can tell the first
// frame that differs without keeping the pictures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pc/frame.h"

namespace host {

inline constexpr std::uint64_t kHashSeed = 0xcbf29ce484222325ull;  // the FNV-1a offset basis

// FNV-1a over 64-bit little-endian words (the tail bytes and the length
// folded into a last word), then a final avalanche. Each step is a bijection
// of the state for a fixed input word, so two inputs of the same length that
// differ only within one 8-byte word (one pixel of a frame, for one) never
// hash alike; other changes collide with a chance of about 2^-64.
std::uint64_t HashBytes(const void* data, std::size_t size, std::uint64_t seed = kHashSeed);

// The frame's kind and size, its pixels and, for a graphics frame, the DAC
// palette it was scanned out with. The number and time are left out: two
// frames that look alike hash alike.
std::uint64_t HashFrame(const pc::Frame& frame);

// Hash of a whole file's bytes; false with a message when it cannot be read.
bool HashFile(const std::string& path, std::uint64_t& hash, std::string& error);

// "0123456789abcdef".
std::string HashHex(std::uint64_t hash);

// The line a frame-hash listing has for a frame, line end included:
// "NNNNNN HASH\n", the frame's number and HashHex(HashFrame(frame)).
std::string FrameHashLine(const pc::Frame& frame);

}  // namespace host
