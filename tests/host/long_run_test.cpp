// The intro left running on its own, headless, for minutes of virtual time:
// the line loop must keep its order (lines 8 ... 14, line 15 with the
// greetings, lines 1 ... 7, and again) and the memory of the process must
// stay flat. The bounded form for every test run takes 5 minutes of virtual
// time (two seconds of wall time, under a minute with the sanitizers);
// scripts/soak.sh runs the same test for an hour by setting
// VELLUMAR_LONG_RUN_SECONDS.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "host/capture/frame_hash.h"
#include "host/cli/options.h"
#include "host/session.h"
#include "pc/console.h"
#include "pc/frame.h"
#include "pc/machine.h"
#include "pc/runtime.h"
#include "pc/vga.h"
#include "program/program.h"

#if defined(__SANITIZE_ADDRESS__)
#define VELLUMAR_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELLUMAR_ASAN 1
#endif
#endif

namespace host {
namespace {

constexpr int kPageBytes = 64000;
// Rows 0 ... 5 of the text (y 0 ... 102). The seventh row is left out of the
// comparison of the seven-line pages: its last particles land in the last
// steps of the landing pass, which may fall after the last frame before the
// page is cleared, depending on where the pass stands against the display.
constexpr int kSixRowsBytes = 103 * 320;

double LongRunSeconds() {
  if (const char* s = std::getenv("VELLUMAR_LONG_RUN_SECONDS")) return std::atof(s);
  return 300;
}

std::int64_t ResidentKB() {
  std::ifstream in("/proc/self/statm");
  std::int64_t size = 0, resident = 0;
  in >> size >> resident;
  return resident * 4;
}

std::int64_t HeapInUseKB() {
  return static_cast<std::int64_t>(mallinfo2().uordblks / 1024);
}

// What the text page held each time it was cleared: the page the line loop
// had built up, sampled at the last displayed frame before the clearing.
class ClearWatcher : public pc::FrameSink {
 public:
  struct Page {
    std::uint64_t frame;
    std::uint64_t sixRows;  // hash of rows 0 ... 5
    std::uint64_t whole;    // hash of the whole page
    bool sevenLines;        // a seven-line page (something in row 6, nothing below)
    std::int64_t residentKB, heapKB;
  };

  explicit ClearWatcher(Program& p) : p_(p) { pages.reserve(4096); }

  void OnFrame(const pc::Frame& frame) override {
    const std::uint16_t seg = p_.graphics.textPage;
    if (seg == 0) return;
    const std::uint8_t* page = p_.pc.mem().At(seg, 0);
    const bool empty = std::all_of(page, page + kPageBytes, [](std::uint8_t b) { return b == 0; });
    if (empty && !last_.empty()) {
      Page c;
      c.frame = frame.number;
      c.sixRows = HashBytes(last_.data(), kSixRowsBytes);
      c.whole = HashBytes(last_.data(), last_.size());
      // Row 6 spans y 103 ... 118; the greetings reach below it.
      auto rowsLit = [this](int y0, int y1) {
        return std::any_of(last_.begin() + y0 * 320, last_.begin() + (y1 + 1) * 320,
                           [](std::uint8_t b) { return b != 0; });
      };
      c.sevenLines = rowsLit(103, 118) && !rowsLit(119, 199);
      c.residentKB = ResidentKB();
      c.heapKB = HeapInUseKB();
      pages.push_back(c);
    }
    if (empty) {
      last_.clear();
    } else {
      last_.assign(page, page + kPageBytes);
    }
  }

  std::vector<Page> pages;

 private:
  Program& p_;
  std::vector<std::uint8_t> last_;
};

TEST(LongRun, TheLineLoopKeepsItsOrderAndTheMemoryStaysFlat) {
  const double seconds = LongRunSeconds();
  Options o;
  o.timeLimit = seconds;
  Session session(o);
  session.machine().rt().console().SetMirror(nullptr, false);
  ClearWatcher watcher(session.program());
  session.machine().vga().SetFrameSink(&watcher);
  const int status = session.Run();
  session.machine().vga().SetFrameSink(nullptr);
  ASSERT_EQ(status, 124) << "the intro runs until the time limit";

  // The clearings come in cycles of three: after lines 8 ... 14, after the
  // greetings page (line 15 on top), after lines 1 ... 7.
  const auto& pages = watcher.pages;
  ASSERT_GE(pages.size(), 9u) << "at least three whole cycles";
  EXPECT_TRUE(pages[0].sevenLines) << "lines 8 ... 14 first";
  EXPECT_FALSE(pages[1].sevenLines) << "then the greetings page";
  EXPECT_TRUE(pages[2].sevenLines) << "then lines 1 ... 7";
  EXPECT_NE(pages[0].sixRows, pages[2].sixRows);
  for (std::size_t i = 3; i < pages.size(); ++i) {
    const auto& now = pages[i];
    const auto& before = pages[i - 3];
    EXPECT_EQ(now.sevenLines, before.sevenLines) << "clearing " << i;
    if (now.sevenLines) {
      EXPECT_EQ(now.sixRows, before.sixRows) << "clearing " << i << ", frame " << now.frame;
    } else {
      EXPECT_EQ(now.whole, before.whole)
          << "greetings at clearing " << i << ", frame " << now.frame;
    }
  }
  // The cycles keep their length: the greetings pages stand the same number
  // of frames apart, within 1 % (where the spawning falls against the
  // retrace varies by a few frames; one line more or less is a hundred).
  std::vector<std::uint64_t> cycle;
  for (std::size_t i = 4; i < pages.size(); i += 3)
    cycle.push_back(pages[i].frame - pages[i - 3].frame);
  ASSERT_FALSE(cycle.empty());
  const auto [shortest, longest] = std::minmax_element(cycle.begin(), cycle.end());
  EXPECT_LE(*longest - *shortest, *shortest / 100)
      << "cycles of " << *shortest << " ... " << *longest << " frames";
  // Over the whole run the pictures are as many as the run's length calls for.
  const double cyclesExpected = seconds * 70.086 / static_cast<double>(cycle.front());
  EXPECT_GE(static_cast<double>(pages.size()), 3 * (cyclesExpected - 1));
  std::printf("%zu clearings in %.0f s of virtual time; cycles of %llu ... %llu frames\n",
              pages.size(), seconds, static_cast<unsigned long long>(*shortest),
              static_cast<unsigned long long>(*longest));

#if defined(VELLUMAR_ASAN)
  std::printf("memory not measured: the sanitizer's quarantine keeps freed memory\n");
#else
  // Memory: after the first cycle everything the run needs exists; from then
  // on the resident size and the heap in use stay flat. (A leak of 100 bytes
  // a frame would be 2.1 MB over the 5 minutes.)
  const auto& first = pages[3];
  const auto& last = pages.back();
  std::printf("resident %lld KB after the first cycle, %lld KB at the end; heap %lld / %lld KB\n",
              static_cast<long long>(first.residentKB), static_cast<long long>(last.residentKB),
              static_cast<long long>(first.heapKB), static_cast<long long>(last.heapKB));
  EXPECT_LE(last.residentKB - first.residentKB, 1024);
  EXPECT_LE(last.heapKB - first.heapKB, 256);
#endif
}

}  // namespace
}  // namespace host
