#include "host/headless.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "host/fan_out.h"
#include "host/frame_hash.h"
#include "host/image_file.h"
#include "host/recorder.h"
#include "host/session.h"
#include "host/wav_file.h"
#include "pc/fm.h"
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

// One line per displayed frame: its number and the hash of its picture.
class FrameHashWriter : public pc::FrameSink {
 public:
  explicit FrameHashWriter(pc::Machine& machine) : machine_(machine) {}
  ~FrameHashWriter() override {
    std::string ignored;
    Close(ignored);
  }

  bool Open(const std::string& path, std::string& error) {
    path_ = path;
    file_ = std::fopen(path.c_str(), "w");
    if (file_ == nullptr) {
      error = "cannot write " + path + ": " + std::strerror(errno);
      return false;
    }
    return true;
  }

  void OnFrame(const pc::Frame& frame) override {
    if (file_ == nullptr || failed_) return;
    if (std::fprintf(file_, "%06llu %s\n", static_cast<unsigned long long>(frame.number),
                     HashHex(HashFrame(frame)).c_str()) < 0) {
      failed_ = true;
      const std::string error = "error writing " + path_ + ": " + std::strerror(errno);
      std::fprintf(stderr, "vellumar: %s\n", error.c_str());
      machine_.RequestStop(1, error);
    }
  }

  bool Close(std::string& error) {
    if (file_ == nullptr) return !failed_;
    if (std::fclose(file_) != 0) failed_ = true;
    file_ = nullptr;
    if (failed_) error = "error writing " + path_;
    return !failed_;
  }

 private:
  pc::Machine& machine_;
  std::string path_;
  std::FILE* file_ = nullptr;
  bool failed_ = false;
};

class WavSink : public pc::AudioSink {
 public:
  explicit WavSink(WavFile& wav) : wav_(wav) {}
  void OnSamples(const std::int16_t* interleaved, std::size_t frames) override {
    wav_.Append(interleaved, frames);
  }

 private:
  WavFile& wav_;
};

// Takes the sinks off the machine however the run ends, before they go.
struct SinkDetacher {
  pc::Machine& m;
  ~SinkDetacher() {
    m.vga().SetFrameSink(nullptr);
    if (pc::Fm* fm = m.fm()) fm->SetAudioSink(nullptr);
  }
};

}  // namespace

int RunHeadless(const Options& options) {
  Session session(options);
  pc::Machine& m = session.machine();
  pc::Fm* fm = m.fm();

  FanOutFrameSink frameSinks;
  FanOutAudioSink audioSinks;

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
    frameSinks.Add(frames.get());
  }

  std::string error;
  std::unique_ptr<FrameHashWriter> hashes;
  if (!options.frameHashesFile.empty()) {
    hashes = std::make_unique<FrameHashWriter>(m);
    if (!hashes->Open(options.frameHashesFile, error)) {
      std::fprintf(stderr, "vellumar: %s\n", error.c_str());
      return 1;
    }
    frameSinks.Add(hashes.get());
  }

  // The WAV file gets the sound of a machine with an FM chip; without one it
  // stays a valid file of no samples.
  std::unique_ptr<WavFile> wav;
  std::unique_ptr<WavSink> wavSink;
  if (!options.wavFile.empty()) {
    wav = std::make_unique<WavFile>();
    if (!wav->Open(options.wavFile, pc::Fm::kDefaultSampleRate, error)) {
      std::fprintf(stderr, "vellumar: %s\n", error.c_str());
      return 1;
    }
    wavSink = std::make_unique<WavSink>(*wav);
    audioSinks.Add(wavSink.get());
  }

  std::unique_ptr<Recorder> recorder;
  if (!options.recordFile.empty()) {
    recorder = std::make_unique<Recorder>();
    RecorderSettings rs;
    rs.path = options.recordFile;
    rs.width = options.recordWidth;
    rs.height = options.recordHeight;
    rs.sampleRate = pc::Fm::kDefaultSampleRate;
    rs.audio = fm != nullptr;
    rs.progress = true;
    if (!recorder->Open(rs, error)) {
      std::fprintf(stderr, "vellumar: %s\n", error.c_str());
      return 1;
    }
    recorder->SetFailureHandler([&m](const std::string& why) {
      std::fflush(stdout);
      std::fprintf(stderr, "vellumar: %s\n", why.c_str());
      m.RequestStop(1, why);
    });
    frameSinks.Add(recorder.get());
    audioSinks.Add(recorder.get());
  }

  int status = 0;
  {
    SinkDetacher detacher{m};
    if (!frameSinks.empty()) m.vga().SetFrameSink(&frameSinks);
    if (fm != nullptr && !audioSinks.empty()) {
      fm->SetSampleRate(pc::Fm::kDefaultSampleRate);
      if (recorder) recorder->SetAudioStart(fm->framesDone());
      fm->SetAudioSink(&audioSinks);
    }
    status = session.Run();
    // The sound up to the moment the run ended.
    if (fm != nullptr && fm->audioSink() != nullptr) fm->RenderUntilNow();
  }

  // A write error ends the run with a non-zero status, whatever it was.
  auto closeFailed = [&status](bool ok, const std::string& why) {
    if (ok) return;
    std::fflush(stdout);
    std::fprintf(stderr, "vellumar: %s\n", why.c_str());
    if (status == 0) status = 1;
  };
  if (recorder) {
    const bool alreadyReported = recorder->failed();
    error.clear();
    const bool ok = recorder->Close(error);
    if (!alreadyReported)
      closeFailed(ok, error);
    else if (status == 0)
      status = 1;
  }
  if (wav) {
    error.clear();
    closeFailed(wav->Close(error), error);
  }
  if (hashes) {
    error.clear();
    closeFailed(hashes->Close(error), error);
  }
  if (frames) {
    std::fprintf(stderr, "vellumar: wrote %lld frames to %s\n",
                 static_cast<long long>(frames->written()), options.framesDir.c_str());
  }
  return status;
}

}  // namespace host
