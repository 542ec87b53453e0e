// The interrupt controller's choice of the IRQ to serve: priority by line
// number, the mask, and an IRQ in service holding back its own priority and
// those below it until the end of interrupt.
#include "pc/pic.h"

#include <gtest/gtest.h>

#include <vector>

namespace pc {
namespace {

struct Case {
  const char* what;
  std::vector<int> raised;  // lines raised, in this order
  std::uint8_t mask;        // written to the data port
  std::vector<int> taken;   // lines acknowledged before the question
  int expected;             // Pending()
};

TEST(Pic, ServesTheHighestPriorityUnmaskedRequestAboveWhatIsInService) {
  const Case cases[] = {
      {"nothing requested", {}, 0x00, {}, -1},
      {"one request", {5}, 0x00, {}, 5},
      {"the lowest line wins whatever the order", {7, 3, 1}, 0x00, {}, 1},
      {"a masked line is passed over", {1, 4}, 0x02, {}, 4},
      {"everything masked", {0, 7}, 0xFF, {}, -1},
      {"line 7 alone", {7}, 0x7F, {}, 7},
      {"in service holds back lower priorities", {3, 7}, 0x00, {0}, -1},
      {"in service holds back its own line raised again", {2, 2}, 0x00, {2}, -1},
      {"a higher priority interrupts one in service", {4, 1}, 0x00, {4}, 1},
      {"a masked higher line does not", {4, 1}, 0x02, {4}, -1},
      {"two in service: the highest decides", {6, 3, 2}, 0x00, {6, 3}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pic pic;
    pic.Out(port::kPicData, c.mask);
    for (const int irq : c.taken) {
      pic.Raise(irq);
      pic.Acknowledge(irq);
    }
    for (const int irq : c.raised) pic.Raise(irq);
    EXPECT_EQ(pic.Pending(), c.expected);
  }
}

TEST(Pic, TheEndOfInterruptReleasesTheHighestInServiceOnly) {
  Pic pic;
  pic.Raise(5);
  pic.Acknowledge(5);
  pic.Raise(2);
  pic.Acknowledge(2);  // 2 interrupted 5
  pic.Raise(6);
  EXPECT_EQ(pic.Pending(), -1);
  pic.Out(port::kPicCommand, Pic::kEoi);  // 2 ends; 5 still in service
  EXPECT_EQ(pic.inService(), 0x20);
  EXPECT_EQ(pic.Pending(), -1);
  pic.Out(port::kPicCommand, Pic::kEoi);  // 5 ends
  EXPECT_EQ(pic.inService(), 0x00);
  EXPECT_EQ(pic.Pending(), 6);
}

}  // namespace
}  // namespace pc
