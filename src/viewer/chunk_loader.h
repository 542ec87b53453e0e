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
