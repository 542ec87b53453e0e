/*
 * Connects a machine's picture and sound to the files the options ask for: numbered PNGs, frame
 * hashes, a WAV file and a video. Open creates the writers and puts them in two sink lists; Attach
 * hands those lists to the VGA and the FM chip, which then feed the writers during the run. Finish
 * detaches the lists before it closes the files and settles the exit status. The order is Open,
 * any extra sinks, Attach, the run, then Finish. A frame writer or recorder that fails mid-run
 * asks the machine to stop with status 1.
 */
#include "host/outputs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "host/frame_hash.h"
#include "host/image_file.h"
#include "host/recorder.h"
#include "host/wav_file.h"
#include "pc/fm.h"
#include "pc/frame.h"
#include "pc/vga.h"

namespace host {

// Writes the frames of the chosen range as PNG files named by frame number.
class FrameWriter : public pc::FrameSink {
 public:
  // Keeps a reference to the options, not a copy, so the Options given to Outputs::Open must
  // outlive this writer.
  FrameWriter(pc::Machine& machine, const Options& o) : machine_(machine), options_(o) {}

  void OnFrame(const pc::Frame& frame) override {
    const auto n = static_cast<std::int64_t>(frame.number);
    // Both ends of the range are included. After one failed write no further file is tried, so the
    // error is printed once.
    if (n < options_.firstFrame || n > options_.lastFrame || failed_) return;
    char name[32];
    // Six digits with leading zeros keep the names in frame order: 42 gives 000042.png. A longer
    // number just widens the name, and the largest 64-bit one still fits the buffer.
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
    if (std::fputs(FrameHashLine(frame).c_str(), file_) < 0) {
      failed_ = true;
      const std::string error = "error writing " + path_ + ": " + std::strerror(errno);
      std::fprintf(stderr, "vellumar: %s\n", error.c_str());
      machine_.RequestStop(1, error);
    }
  }

  // Closing flushes what stdio still buffers, so a full disk may show up only here. A second call,
  // such as the destructor's, finds no file and just repeats the result, without a message.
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

// Adapts a WavFile to the audio sink interface; the file is borrowed and must outlive the sink.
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
  machine_ = &m;
  pc::Fm* fm = m.fm();
  if (!options.framesDir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(options.framesDir, ec);
    if (ec) {
      error = "cannot create " + options.framesDir + ": " + ec.message();
      return false;
    }
    frames_ = std::make_unique<FrameWriter>(m, options);
    frameSinks_.Add(frames_.get());
    framesDir_ = options.framesDir;
  }
  if (!options.frameHashesFile.empty()) {
    hashes_ = std::make_unique<FrameHashWriter>(m);
    // The sink joins the list only once its file is open, so a failed Open leaves no unusable hash
    // writer there.
    if (!hashes_->Open(options.frameHashesFile, error)) return false;
    frameSinks_.Add(hashes_.get());
  }
  // The WAV file gets the sound of a machine with an FM chip; without one it
  // stays a valid file of no samples.
  if (!options.wavFile.empty()) {
    wav_ = std::make_unique<WavFile>();
    if (!wav_->Open(options.wavFile, pc::Fm::kDefaultSampleRate, error)) return false;
    wavSink_ = std::make_unique<WavSink>(*wav_);
    audioSinks_.Add(wavSink_.get());
  }
  if (!options.recordFile.empty()) {
    recorder_ = std::make_unique<Recorder>();
    RecorderSettings rs;
    rs.path = options.recordFile;
    rs.width = options.recordWidth;
    rs.height = options.recordHeight;
    rs.sampleRate = pc::Fm::kDefaultSampleRate;
    rs.audio = fm != nullptr;
    rs.progress = progress;
    if (!recorder_->Open(rs, error)) return false;
    // Set after Open has succeeded: a failure to open comes back through `error`, a later one
    // through this handler, which holds the machine by reference.
    recorder_->SetFailureHandler([&m](const std::string& why) {
      std::fflush(stdout);
      std::fprintf(stderr, "vellumar: %s\n", why.c_str());
      m.RequestStop(1, why);
    });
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

// Needs an earlier Open, which sets machine_. A list that is empty now is not handed over, so
// extra sinks must be added before this call.
void Outputs::Attach() {
  pc::Machine& m = *machine_;
  pc::Fm* fm = m.fm();
  if (!frameSinks_.empty()) m.vga().SetFrameSink(&frameSinks_);
  if (fm != nullptr && !audioSinks_.empty()) {
    fm->SetSampleRate(pc::Fm::kDefaultSampleRate);
    // Sound rendered before now never reaches the recorder. If 96000 samples are already done, the
    // first one recorded is stamped 96000, which keeps it level with the picture.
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
    // Cleared only after the render above, which still delivers its samples through this sink.
    fm->SetAudioSink(nullptr);
  }
  attached_ = false;
}

int Outputs::Finish(int status) {
  // Detaching first lets the last samples reach the recorder and the WAV file while both are still
  // open.
  Detach();
  std::string error;
  // A write error ends the run with a non-zero status, whatever it was.
  auto closeFailed = [&status](bool ok, const std::string& why) {
    if (ok) return;
    std::fflush(stdout);
    std::fprintf(stderr, "vellumar: %s\n", why.c_str());
    // Only a status of 0 becomes 1; a run that ended with 3 still returns 3.
    if (status == 0) status = 1;
  };
  if (recorder_) {
    // Read before Close, as a failure during the run was already printed by the handler. Such a
    // failure only raises the status; a new one from Close is printed too.
    const bool alreadyReported = recorder_->failed();
    error.clear();
    const bool ok = recorder_->Close(error);
    if (!alreadyReported)
      closeFailed(ok, error);
    else if (status == 0)
      status = 1;
  }
  if (wav_) {
    error.clear();
    // `error` is passed by reference, so the text Close writes is seen whichever argument is
    // evaluated first.
    closeFailed(wav_->Close(error), error);
  }
  if (hashes_) {
    error.clear();
    closeFailed(hashes_->Close(error), error);
  }
  if (frames_) {
    std::fprintf(stderr, "vellumar: wrote %lld frames to %s\n",
                 static_cast<long long>(frames_->written()), framesDir_.c_str());
  }
  return status;
}

}  // namespace host
