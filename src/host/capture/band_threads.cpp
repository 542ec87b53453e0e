#include "host/capture/band_threads.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace host {

namespace {

// The threads behind RunBands, started as calls first need them. A call
// hands every thread the same job and a new generation number; thread i
// runs band i + 1 if the job has that many, and the caller waits for all of
// them before it returns.
class BandThreads {
 public:
  ~BandThreads() {
    {
      std::lock_guard<std::mutex> g(lock_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  bool Run(int bands, const std::function<void(int)>& band) {
    std::unique_lock<std::mutex> busy(busy_, std::try_to_lock);
    if (!busy.owns_lock()) return false;
    {
      std::lock_guard<std::mutex> g(lock_);
      while (static_cast<int>(threads_.size()) < bands - 1) {
        const int index = static_cast<int>(threads_.size());
        threads_.emplace_back([this, index] { Serve(index); });
      }
      job_ = &band;
      bands_ = bands;
      pending_ = bands - 1;
      ++generation_;
    }
    wake_.notify_all();
    band(0);
    std::unique_lock<std::mutex> g(lock_);
    done_.wait(g, [this] { return pending_ == 0; });
    job_ = nullptr;
    return true;
  }

 private:
  void Serve(int index) {
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> g(lock_);
    for (;;) {
      wake_.wait(g, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
      if (index + 1 >= bands_) continue;
      const std::function<void(int)>* job = job_;
      g.unlock();
      (*job)(index + 1);
      g.lock();
      if (--pending_ == 0) done_.notify_one();
    }
  }

  std::mutex busy_;  // held by the call in progress
  std::mutex lock_;
  std::condition_variable wake_, done_;
  std::vector<std::thread> threads_;
  const std::function<void(int)>* job_ = nullptr;
  int bands_ = 0, pending_ = 0;
  std::uint64_t generation_ = 0;
  bool stop_ = false;
};

}  // namespace

bool RunBands(int bands, const std::function<void(int)>& band) {
  static BandThreads threads;
  return threads.Run(bands, band);
}

}  // namespace host
