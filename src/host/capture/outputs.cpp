#include "host/capture/outputs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <system_error>

#include "host/capture/frame_hash.h"
#include "host/capture/image_file.h"
#include "host/capture/output_file.h"
#include "host/capture/recorder.h"
#include "host/capture/wav_file.h"
#include "pc/fm.h"
#include "pc/frame.h"
#include "pc/vga.h"

namespace host {

// Writes the frames of the chosen range as PNG files named by frame number.
class FrameWriter : public pc::FrameSink {
 public:
  FrameWriter(const Options& o, std::function<void(const std::string&)> onFailure)
      : options_(o), onFailure_(std::move(onFailure)) {}

  void OnFrame(const pc::Frame& frame) override {
    const auto n = static_cast<std::int64_t>(frame.number);
    if (n < options_.firstFrame || n > options_.lastFrame || failed_) return;
    char name[32];
    std::snprintf(name, sizeof name, "%06lld.png", static_cast<long long>(n));
    std::string error;
    // A PNG that could not be written whole is removed.
    if (!WriteFramePng((std::filesystem::path(options_.framesDir) / name).string(), frame, error)) {
      failed_ = true;
      onFailure_(error);
      return;
    }
    ++written_;
  }
  std::int64_t written() const { return written_; }
  bool failed() const { return failed_; }

 private:
  const Options& options_;
  std::function<void(const std::string&)> onFailure_;
  std::int64_t written_ = 0;
  bool failed_ = false;
};

// One line per displayed frame: its number and the hash of its picture.
class FrameHashWriter : public pc::FrameSink {
 public:
  explicit FrameHashWriter(std::function<void(const std::string&)> onFailure)
      : onFailure_(std::move(onFailure)) {}
  ~FrameHashWriter() override {
    std::string ignored;
    Close(ignored);
  }

  bool Open(const std::string& path, std::string& error) {
    path_ = path;
    file_ = OpenOutputFile(path, identity_, error);
    return file_ != nullptr;
  }

  void OnFrame(const pc::Frame& frame) override {
    if (file_ == nullptr || failed_) return;
    if (std::fputs(FrameHashLine(frame).c_str(), file_) < 0 || std::ferror(file_) != 0) Fail();
  }

  bool Close(std::string& error) {
    if (file_ != nullptr) {
      if (!failed_ && std::fflush(file_) != 0) Fail();
      if (std::fclose(file_) != 0) Fail();
      file_ = nullptr;
    }
    if (failed_) error = error_;
    return !failed_;
  }
  bool failed() const { return failed_; }
  const OutputIdentity& identity() const { return identity_; }

 private:
  void Fail() {
    if (failed_) return;
    failed_ = true;
    error_ = "error writing " + path_ + ": " + std::strerror(errno);
    if (onFailure_) onFailure_(error_);
  }
  std::function<void(const std::string&)> onFailure_;
  std::string path_;
  std::FILE* file_ = nullptr;
  OutputIdentity identity_;
  bool failed_ = false;
  std::string error_;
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

Outputs::Outputs() = default;

Outputs::~Outputs() {
  Detach();
}

bool Outputs::Open(const Options& options, pc::Machine& m, bool progress, std::string& error) {
  if (OpenAll(options, m, progress, error)) return true;
  // The run does not happen: the outputs opened so far go again (the
  // folder of --frames stays; it holds no frame yet).
  std::string ignored;
  if (recorder_) {
    recorder_->Close(ignored);
    RemoveOutput(recorder_->identity());
    recorder_.reset();
  }
  if (wav_) {
    wav_->Close(ignored);
    RemoveOutput(wav_->identity());
    wav_.reset();
  }
  if (hashes_) {
    hashes_->Close(ignored);
    RemoveOutput(hashes_->identity());
    hashes_.reset();
  }
  return false;
}

bool Outputs::OpenAll(const Options& options, pc::Machine& m, bool progress, std::string& error) {
  machine_ = &m;
  pc::Fm* fm = m.fm();
  // The first write error of any output ends the run at once.
  const auto failure = [&m](const std::string& why) {
    std::fflush(stdout);
    std::fprintf(stderr, "vellumar: %s\n", why.c_str());
    m.RequestStop(1, why);
  };
  if (!options.framesDir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(options.framesDir, ec);
    if (ec) {
      error = "cannot create " + options.framesDir + ": " + ec.message();
      return false;
    }
    frames_ = std::make_unique<FrameWriter>(options, failure);
    frameSinks_.Add(frames_.get());
    framesDir_ = options.framesDir;
  }
  if (!options.frameHashesFile.empty()) {
    hashes_ = std::make_unique<FrameHashWriter>(failure);
    if (!hashes_->Open(options.frameHashesFile, error)) return false;
    frameSinks_.Add(hashes_.get());
  }
  // The WAV file gets the sound of a machine with an FM chip; without one it
  // stays a valid file of no samples.
  if (!options.wavFile.empty()) {
    wav_ = std::make_unique<WavFile>();
    if (!wav_->Open(options.wavFile, pc::Fm::kDefaultSampleRate, error)) return false;
    wav_->SetFailureHandler(failure);
    wavSink_ = std::make_unique<WavSink>(*wav_);
    audioSinks_.Add(wavSink_.get());
  }
  if (!options.recordFile.empty()) {
    recorder_ = std::make_unique<Recorder>();
    RecorderSettings rs;
    rs.path = options.recordFile;
    rs.width = options.recordWidth;
    rs.height = options.recordHeight;
    rs.threads = options.recordThreads;
    rs.sampleRate = pc::Fm::kDefaultSampleRate;
    rs.audio = fm != nullptr;
    rs.progress = progress;
    if (!recorder_->Open(rs, error)) return false;
    recorder_->SetFailureHandler(failure);
    frameSinks_.Add(recorder_.get());
    audioSinks_.Add(recorder_.get());
  }
  return true;
}

void Outputs::AddFrameSink(pc::FrameSink* sink) {
  frameSinks_.Add(sink);
}
void Outputs::AddAudioSink(pc::AudioSink* sink) {
  audioSinks_.Add(sink);
}

void Outputs::Attach() {
  pc::Machine& m = *machine_;
  pc::Fm* fm = m.fm();
  if (!frameSinks_.empty()) m.vga().SetFrameSink(&frameSinks_);
  if (fm != nullptr && !audioSinks_.empty()) {
    fm->SetSampleRate(pc::Fm::kDefaultSampleRate);
    if (recorder_) recorder_->SetAudioStart(fm->framesDone());
    fm->SetAudioSink(&audioSinks_);
  }
  attached_ = true;
}

void Outputs::Detach() {
  if (!attached_ || machine_ == nullptr) return;
  machine_->vga().SetFrameSink(nullptr);
  if (pc::Fm* fm = machine_->fm()) {
    // The sound up to the moment the run ended.
    if (fm->audioSink() != nullptr) fm->RenderUntilNow();
    fm->SetAudioSink(nullptr);
  }
  attached_ = false;
}

int Outputs::Finish(int status) {
  Detach();
  // A write error makes the exit status 1, whatever the run's own was, and
  // the output that failed is removed: what is left is whole.
  bool failed = false;
  std::string error;
  if (recorder_) {
    const bool reported = recorder_->failed();
    error.clear();
    if (!recorder_->Close(error)) {
      failed = true;
      if (!reported) {
        std::fflush(stdout);
        std::fprintf(stderr, "vellumar: %s\n", error.c_str());
      }
      RemoveOutput(recorder_->identity());
    }
  }
  // These report their own failures, at the write that failed.
  if (wav_ && !wav_->Close(error)) {
    failed = true;
    RemoveOutput(wav_->identity());
  }
  if (hashes_ && !hashes_->Close(error)) {
    failed = true;
    RemoveOutput(hashes_->identity());
  }
  if (frames_) {
    failed = failed || frames_->failed();
    std::fprintf(stderr, "vellumar: wrote %lld frames to %s\n",
                 static_cast<long long>(frames_->written()), framesDir_.c_str());
  }
  return failed ? 1 : status;
}

}  // namespace host
