// The intro's FM song: an HSC module for the OPL2 chip, 8 patterns played in
// 22 order positions, then the end mark that loops back to position 0.
// Channels 0..8: bass, kick, snare, hi-hat, lead, counter voice, pad, stab,
// arpeggio, each a part of its own. The bytes are built at compile time from
// the readable source in intro_song.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace data {

inline constexpr std::size_t kIntroSongPatterns = 8;
inline constexpr std::size_t kIntroSongOrderLength = 22;  // positions before the end mark
inline constexpr std::size_t kIntroSongSize = 10803;      // 1536 + 51 + 8 * 1152

extern const std::array<std::uint8_t, kIntroSongSize> introSong;

}  // namespace data
