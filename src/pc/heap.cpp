/*
 * Hands out the lowest free block that is large enough, carving from its front, and merges a
 * returned block with the free neighbours it touches. Only free ranges are recorded, so FreeMem
 * relies on the caller's size and can check it only against those ranges.
 */
#include "pc/heap.h"

#include <algorithm>

#include "pc/machine.h"
#include "pc/runtime.h"

namespace pc {

Heap::Heap(Machine& machine, std::uint32_t sizeBytes) : machine_(machine) {
  // Rounding down to 16 keeps org_ on a paragraph: 100 bytes become 96, with org_ at 9FFA0h.
  sizeBytes = std::min(sizeBytes, kEnd - kLowest) & ~0xFu;
  end_ = kEnd;
  org_ = kEnd - sizeBytes;
  if (sizeBytes > 0) free_.emplace(org_, sizeBytes);
}

std::optional<FarPtr> Heap::TryGetMem(std::uint32_t size) {
  const std::uint32_t need = Round(size);
  if (need == 0) return std::nullopt;
  for (auto it = free_.begin(); it != free_.end(); ++it) {
    if (it->second < need) continue;
    // Copied out first, since the erase invalidates the iterator.
    const std::uint32_t start = it->first, left = it->second - need;
    free_.erase(it);
    if (left > 0) free_.emplace(start + need, left);
    return ToPtr(start);
  }
  return std::nullopt;
}

FarPtr Heap::GetMem(std::uint32_t size, FarPtr site) {
  machine_.Step();
  if (auto p = TryGetMem(size)) return *p;
  machine_.rt().RunError(203, site);
}

void Heap::FreeMem(FarPtr block, std::uint32_t size, FarPtr site) {
  machine_.Step();
  std::uint32_t start = block.Linear();
  std::uint32_t len = Round(size);
  const bool inside =
      start >= org_ && len > 0 && start + len <= end_ && (start - org_) % kGranule == 0;
  // Free ranges are disjoint and sorted, so only this one and its predecessor can overlap the
  // block.
  auto next = free_.lower_bound(start);
  const bool overlapsNext = next != free_.end() && next->first < start + len;
  const bool overlapsPrev =
      next != free_.begin() && std::prev(next)->first + std::prev(next)->second > start;
  if (!inside || overlapsNext || overlapsPrev) machine_.rt().RunError(204, site);
  if (next != free_.end() && next->first == start + len) {
    len += next->second;
    next = free_.erase(next);
  }
  // After a merge above, next is the following entry, so its predecessor is still the range below
  // the block.
  if (next != free_.begin()) {
    auto prev = std::prev(next);
    if (prev->first + prev->second == start) {
      start = prev->first;
      len += prev->second;
      free_.erase(prev);
    }
  }
  free_.emplace(start, len);
}

std::uint32_t Heap::MaxAvail() const {
  std::uint32_t best = 0;
  for (const auto& [start, len] : free_) best = std::max(best, len);
  return best;
}

std::uint32_t Heap::MemAvail() const {
  std::uint32_t sum = 0;
  for (const auto& [start, len] : free_) sum += len;
  return sum;
}

}  // namespace pc
