// The recorder's work on a picture split into bands of rows, run on threads
// kept for the life of the process: a picture is split a few times a frame,
// and starting threads for each split would cost more than a band's work.
#pragma once

#include <functional>

namespace host {

// Runs band(0) on the calling thread and band(1) .. band(bands - 1) on
// the kept threads, and returns once all have run. False, with nothing run,
// when another caller has the threads.
bool RunBands(int bands, const std::function<void(int)>& band);

// Runs f(begin, end) over [0, n) in `bands` bands at once, one on the
// calling thread. The bands write disjoint rows, so the result does not
// depend on how they are split (nor on whether they are split at all).
template <typename F>
void ParallelRows(int n, int bands, F&& f) {
  if (n < 64 || bands <= 1 ||
      !RunBands(bands, [&f, n, bands](int b) { f(n * b / bands, n * (b + 1) / bands); }))
    f(0, n);
}

}  // namespace host
