#include "viewer/chunk_loader.h"

#include "program/program.h"

namespace viewer {

void LoadNfoChunk(Program&, std::int32_t) {}
std::int32_t TextFilePos(Program&, pc::TextRec&) { return 0; }
void TextFileSeek(Program&, pc::TextRec&, std::int32_t) {}
bool CheckOpenForInput(Program&, pc::TextRec&) { return false; }
data::PString LeftPart(const data::PString& s, std::uint16_t) { return s; }
data::PString ReplicateChar(char, std::uint8_t) { return {}; }
data::PString PadToWidth(const data::PString& s, std::uint8_t, char) { return s; }

}  // namespace viewer
