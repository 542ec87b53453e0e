// Fuzzes the NFO chunk loader: the input is the NFO file. The file is opened
// as the viewer opens it, chunk 1 is loaded, then every following chunk until
// the end of the text, and the loader's promises are checked after each load:
// the cells it wrote, the fill it left, the overlap of consecutive chunks, the
// scroll limit and the chunk positions. A chunk reloaded at the end gives the
// same cells again.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pc/heap.h"
#include "pc/machine.h"
#include "pc/runtime.h"
#include "pc/stop.h"
#include "pc/text_file.h"
#include "program/program.h"
#include "viewer/chunk_loader.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "chunk loader invariant broken: %s\n", what);
    std::abort();
  }
}

char tempDir[64];

// Takes the input file and the directory away when the run ends.
void LeaveTempDir() {
  std::remove("vellumar.nfo");
  if (chdir("/") == 0) rmdir(tempDir);
}

// A directory of our own, the current one for the whole run; in memory where
// the system has a RAM disk, since every input is written there as the file.
void EnterTempDir() {
  static bool done = false;
  if (done) return;
  char shm[] = "/dev/shm/vellumar-fuzz-XXXXXX";
  char tmp[] = "/tmp/vellumar-fuzz-XXXXXX";
  char* name = mkdtemp(shm);
  if (name == nullptr) name = mkdtemp(tmp);
  Check(name != nullptr, "temp dir");
  std::snprintf(tempDir, sizeof tempDir, "%s", name);
  Check(chdir(name) == 0, "chdir");
  std::atexit(LeaveTempDir);
  done = true;
}

// The checks below are the harness's own: leaving them out of the coverage
// instrumentation keeps the fuzzer's time for the code under test.
#define VELLUMAR_NO_COVERAGE __attribute__((no_sanitize("coverage")))

constexpr int kLines = 225;  // lines of room in the buffer
constexpr std::uint32_t kLineBytes = viewer::kLineBytes;

VELLUMAR_NO_COVERAGE bool LineHasAttr(const std::uint8_t* buf, int line, std::uint8_t attr) {
  for (int c = 0; c < 80; ++c)
    if (buf[line * kLineBytes + c * 2 + 1] != attr) return false;
  return true;
}

VELLUMAR_NO_COVERAGE bool LineIsFill(const std::uint8_t* buf, int line) {
  for (std::uint32_t i = 0; i < kLineBytes; ++i)
    if (buf[line * kLineBytes + i] != viewer::kBufferFill) return false;
  return true;
}

VELLUMAR_NO_COVERAGE bool LineIsText(const std::uint8_t* buf, int line) {
  if (!LineHasAttr(buf, line, viewer::kTextAttribute)) return false;
  for (int c = 0; c < 80; ++c)
    if (buf[line * kLineBytes + c * 2] < 0x20) return false;  // control bytes never show
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  EnterTempDir();
  {
    std::FILE* f = std::fopen("vellumar.nfo", "wb");
    Check(f != nullptr, "write the input");
    if (size > 0) Check(std::fwrite(data, 1, size, f) == size, "write the input");
    std::fclose(f);
  }

  pc::Settings settings;
  settings.fmChip = false;
  pc::Machine m(settings);
  Program p(m);
  viewer::ChunkLoader& l = p.loader;
  try {
    l.textBuffer = m.rt().heap().GetMem(viewer::kTextBufferBytes, {0x0213, 0x0E9B});
    m.mem().Fill(l.textBuffer.segment, l.textBuffer.offset, viewer::kTextBufferBytes,
                 viewer::kBufferFill);
    m.rt().files().Assign(l.nfoFile, "vellumar.nfo");
    m.rt().files().Reset(l.nfoFile);
    Check(m.rt().IoResult() == 0, "open");
    const std::uint8_t* buf = m.mem().At(l.textBuffer);

    l.nextChunkStart = 0;
    l.chunkIndex = 1;
    viewer::LoadNfoChunk(p, l.nextChunkStart);

    // Chunk 1: its lines, then the untouched fill.
    int lines = 0;
    while (lines < viewer::kChunkLines && LineIsText(buf, lines)) ++lines;
    for (int i = lines; i < kLines; ++i) Check(LineIsFill(buf, i), "fill after chunk 1");
    if (l.atFileEnd) {
      Check(l.maxScrollPos == static_cast<std::int16_t>(lines * 16 - 400), "end limit, chunk 1");
    } else {
      Check(lines == viewer::kChunkLines, "a chunk that does not end the text is full");
      Check(l.maxScrollPos == 3200, "limit inside the text");
    }
    Check(l.chunkStart[1] == 0, "chunk 1 starts at 0");
    Check(lines >= viewer::kChunkStride || l.nextChunkStart == 0, "short chunk keeps next start");
    Check(l.nextChunkStart >= 0 && static_cast<std::size_t>(l.nextChunkStart) <= size,
          "next start inside the file");
    const std::vector<std::uint8_t> first(buf, buf + static_cast<std::size_t>(lines) * kLineBytes);
    const bool firstAtEnd = l.atFileEnd;

    while (!l.atFileEnd && l.chunkIndex < viewer::kMaxChunks) {
      const std::vector<std::uint8_t> before(buf, buf + viewer::kTextBufferBytes);
      const std::int32_t from = l.nextChunkStart;
      Check(from > l.chunkStart[l.chunkIndex], "chunks move forward");
      ++l.chunkIndex;
      viewer::LoadNfoChunk(p, from);
      Check(l.chunkStart[l.chunkIndex] == from, "chunk start recorded");
      // The new chunk begins with the old chunk's last 25 lines.
      Check(
          std::memcmp(buf, before.data() + viewer::kChunkStride * kLineBytes, 25 * kLineBytes) == 0,
          "chunks overlap by 25 lines");
      for (int i = 0; i < viewer::kChunkLines; ++i) Check(LineIsText(buf, i), "text cells");
      for (int i = viewer::kChunkLines; i < kLines; ++i) Check(LineIsFill(buf, i), "fill kept");
      if (l.atFileEnd) {
        Check(l.maxScrollPos >= 16 && l.maxScrollPos <= 2800 && l.maxScrollPos % 16 == 0,
              "end limit of a later chunk");
      } else {
        Check(l.maxScrollPos == 3200, "limit inside the text");
      }
    }

    // Back to chunk 1: the same cells as the first time.
    l.chunkIndex = 1;
    viewer::LoadNfoChunk(p, l.chunkStart[1]);
    Check(first.empty() || std::memcmp(buf, first.data(), first.size()) == 0,
          "chunk 1 reloads the same");
    Check(l.atFileEnd == firstAtEnd, "chunk 1 ends the text as before");
    m.rt().files().Close(l.nfoFile);
    Check(m.rt().IoResult() == 0, "close");
  } catch (const pc::Stop& e) {
    std::fprintf(stderr, "the load ended the program: %s\n", e.what());
    std::abort();
  }
  return 0;
}
