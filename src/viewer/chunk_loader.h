// Reads the NFO file a chunk of up to 200 lines at a time into the text
// buffer, each line cleaned and padded to 80 character/attribute cells, the
// layout of text memory. Consecutive chunks overlap by 25 lines.
#pragma once

#include <array>
#include <cstdint>

#include "data/pstring.h"
#include "pc/memory.h"
#include "pc/text_file.h"

struct Program;

namespace viewer {

inline constexpr std::uint32_t kTextBufferBytes = 36000;
inline constexpr int kChunkLines = 200;
inline constexpr int kMaxChunks = 100;
// A chunk's line 176 (1-based) is where the next chunk begins.
inline constexpr int kChunkStride = 175;
inline constexpr std::uint16_t kLineBytes = 160;  // 80 cells of character and attribute
inline constexpr std::uint8_t kLineWidth = 80;
inline constexpr std::uint8_t kTextAttribute = 0x0F;  // bright white on black
inline constexpr std::uint8_t kBufferFill = 0x23;     // what an unwritten cell holds

// Where the loader's checked file operations fail, as the run-time error
// line reports them.
inline constexpr pc::FarPtr kEofCheckSite{0x00A4, 0x0E52};
inline constexpr pc::FarPtr kReadLnCheckSite{0x00C9, 0x0E52};
inline constexpr pc::FarPtr kFinalEofCheckSite{0x0153, 0x0E52};

struct ChunkLoader {
  std::uint8_t chunkIndex = 0;
  std::array<std::int32_t, kMaxChunks + 1> chunkStart{};  // index 1..100
  std::int32_t nextChunkStart = 0;
  bool atFileEnd = false;
  std::int16_t maxScrollPos = 0;
  pc::TextRec nfoFile;
  data::PString lineText;
  pc::FarPtr writeCursor{};
  pc::FarPtr textBuffer{};  // the 36,000-byte buffer the viewer allocates
};

void LoadNfoChunk(Program& p, std::int32_t startPos);
std::int32_t TextFilePos(Program& p, pc::TextRec& f);
void TextFileSeek(Program& p, pc::TextRec& f, std::int32_t pos);
bool CheckOpenForInput(Program& p, pc::TextRec& f);
data::PString LeftPart(const data::PString& s, std::uint16_t n);
data::PString ReplicateChar(char ch, std::uint8_t count);
data::PString PadToWidth(const data::PString& s, std::uint8_t width, char ch);

}  // namespace viewer
