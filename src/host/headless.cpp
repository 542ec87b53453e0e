#include "host/headless.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "host/image_file.h"
#include "host/session.h"
#include "host/wav_file.h"
#include "pc/frame.h"
#include "pc/vga.h"

namespace host {

namespace {

// Writes the frames of the chosen range as PNG files named by frame number.
class FrameWriter : public pc::FrameSink {
 public:
  FrameWriter(pc::Machine& machine, const Options& o) : machine_(machine), options_(o) {}

  void OnFrame(const pc::Frame& frame) override {
    const auto n = static_cast<std::int64_t>(frame.number);
    if (n < options_.firstFrame || n > options_.lastFrame || failed_) return;
    char name[32];
    std::snprintf(name, sizeof name, "%06lld.png", static_cast<long long>(n));
    std::string error;
    if (!WriteFramePng((std::filesystem::path(options_.framesDir) / name).string(), frame, error)) {
      failed_ = true;
      std::fprintf(stderr, "vellumar: %s\n", error.c_str());
      machine_.RequestStop(1, error);
      return;
    }
    ++written_;
  }
  std::int64_t written() const { return written_; }

 private:
  pc::Machine& machine_;
  const Options& options_;
  std::int64_t written_ = 0;
  bool failed_ = false;
};

}  // namespace

int RunHeadless(const Options& options) {
  Session session(options);
  pc::Machine& m = session.machine();

  std::unique_ptr<FrameWriter> frames;
  if (!options.framesDir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(options.framesDir, ec);
    if (ec) {
      std::fprintf(stderr, "vellumar: cannot create %s: %s\n", options.framesDir.c_str(),
                   ec.message().c_str());
      return 1;
    }
    frames = std::make_unique<FrameWriter>(m, options);
    m.vga().SetFrameSink(frames.get());
  }

  const int status = session.Run();
  m.vga().SetFrameSink(nullptr);

  if (frames) {
    std::fprintf(stderr, "vellumar: wrote %lld frames to %s\n",
                 static_cast<long long>(frames->written()), options.framesDir.c_str());
  }
  return status;
}

}  // namespace host
