// Turns a PSF1 console font (gzip-compressed, 256 glyphs of 8x16) into a C++
// table, so the text mode draws with the code page 437 font of the system's
// console-data package without the font being copied into the sources.
#include <zlib.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: psf2cpp FONT.psf.gz OUT.cpp\n");
    return 2;
  }
  gzFile in = gzopen(argv[1], "rb");
  if (in == nullptr) {
    std::fprintf(stderr, "psf2cpp: cannot open %s\n", argv[1]);
    return 1;
  }
  std::vector<unsigned char> data;
  unsigned char buf[4096];
  int n;
  while ((n = gzread(in, buf, sizeof buf)) > 0) data.insert(data.end(), buf, buf + n);
  gzclose(in);
  // PSF1: magic 36h 04h, mode, character size; glyphs follow the 4-byte header.
  if (data.size() < 4 || data[0] != 0x36 || data[1] != 0x04 || data[3] != 16 ||
      data.size() < 4 + 256 * 16) {
    std::fprintf(stderr, "psf2cpp: %s is not an 8x16 PSF1 font\n", argv[1]);
    return 1;
  }
  std::FILE* out = std::fopen(argv[2], "w");
  if (out == nullptr) {
    std::fprintf(stderr, "psf2cpp: cannot write %s\n", argv[2]);
    return 1;
  }
  std::fprintf(out, "// Generated from %s by psf2cpp.\n#include \"pc/text_font.h\"\n\n", argv[1]);
  std::fprintf(
      out, "namespace pc {\nconst std::array<std::array<std::uint8_t, 16>, 256> kTextFont = {{\n");
  for (int g = 0; g < 256; ++g) {
    std::fprintf(out, "    {{");
    for (int r = 0; r < 16; ++r) std::fprintf(out, "%s0x%02X", r ? ", " : "", data[4 + g * 16 + r]);
    std::fprintf(out, "}},\n");
  }
  std::fprintf(out, "}};\n}  // namespace pc\n");
  return std::fclose(out) == 0 ? 0 : 1;
}
