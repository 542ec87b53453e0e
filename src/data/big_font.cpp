#include "data/big_font.h"

#include <array>

namespace data {
namespace {

// clang-format off
constexpr GlyphArt kBigFontArt[] = {
#include "data/big_font_art.inc"
};
// clang-format on

}  // namespace

// Built from the art at compile time; malformed art does not compile.
constexpr FontTable bigFont = BuildFontTable(kBigFontArt);

}  // namespace data
