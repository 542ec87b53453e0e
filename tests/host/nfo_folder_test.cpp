// The NFO the viewer shows comes from the current folder and nowhere else,
// through the binary: a folder set up in each way, and what the viewer
// showed (one hash per displayed frame) compared with the two runs it can
// match, one with the sample NFO and one without any.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/binary_run.h"
#include "support/temp_dir.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using testing_support::BinaryArgs;
using testing_support::BinaryResult;
using testing_support::ReadWholeFile;
using testing_support::RunBinary;

// Into the viewer, a page down, Esc: every frame's hash.
std::string ViewerHashes(const fs::path& dir) {
  const BinaryResult r =
      RunBinary(BinaryArgs{dir,
                           {"--headless", "--keys", "12:space,18:pgdn,21:esc", "--time-limit", "40",
                            "--frame-hashes", "hashes.txt"}});
  EXPECT_EQ(r.status, 0) << r.err;
  return ReadWholeFile(dir / "hashes.txt");
}

class NfoFolder : public ::testing::Test {
 protected:
  // A fresh folder to run in.
  fs::path Folder(const std::string& name) {
    const fs::path d = root_ / name;
    fs::create_directories(d);
    return d;
  }
  testing_support::ScratchFolder folder_;
  const fs::path root_ = folder_.path();
};

// A link that leads outside the folder is not followed (an archive can
// carry one to /etc/shadow, which the viewer showed); one that stays inside
// is. A directory named exactly vellumar.nfo does not hide the file
// VELLUMAR.NFO: the DOS name matches files, not folders.
TEST_F(NfoFolder, TheViewerReadsOnlyFilesOfTheFolder) {
  const fs::path sample = fs::path(VELLUMAR_SOURCE_DIR) / "assets" / "vellumar.nfo";
  const std::string withSample = ViewerHashes([&] {
    const fs::path d = Folder("sample");
    fs::copy_file(sample, d / "vellumar.nfo");
    return d;
  }());
  const std::string withNone = ViewerHashes(Folder("none"));
  ASSERT_NE(withSample, withNone) << "the viewer shows nothing of the file";
  // A text outside every folder the program runs in.
  const fs::path outside = Folder("outside") / "secret.nfo";
  {
    std::ofstream f(outside, std::ios::binary);
    for (int i = 0; i < 60; ++i) f << "root:secret:" << i << "\r\n";
  }

  const struct {
    const char* name;
    void (*setUp)(const fs::path& dir, const fs::path& outside, const fs::path& sample);
    bool showsSample;
  } cases[] = {
      {"a link to a file outside",
       [](const fs::path& d, const fs::path& out, const fs::path&) {
         fs::create_symlink(out, d / "vellumar.nfo");
       },
       false},
      {"a relative link out of the folder",
       [](const fs::path& d, const fs::path&, const fs::path&) {
         fs::create_symlink("../outside/secret.nfo", d / "VELLUMAR.NFO");
       },
       false},
      {"a link inside that leads on outside",
       [](const fs::path& d, const fs::path& out, const fs::path&) {
         fs::create_symlink(out, d / "hop.nfo");
         fs::create_symlink("hop.nfo", d / "vellumar.nfo");
       },
       false},
      {"a link to a file of the folder",
       [](const fs::path& d, const fs::path&, const fs::path& s) {
         fs::copy_file(s, d / "real.txt");
         fs::create_symlink("real.txt", d / "vellumar.nfo");
       },
       true},
      {"a directory named exactly, the file in capitals",
       [](const fs::path& d, const fs::path&, const fs::path& s) {
         fs::create_directory(d / "vellumar.nfo");
         fs::copy_file(s, d / "VELLUMAR.NFO");
       },
       true},
      {"a link outside named exactly, the file in capitals",
       [](const fs::path& d, const fs::path& out, const fs::path& s) {
         fs::create_symlink(out, d / "vellumar.nfo");
         fs::copy_file(s, d / "Vellumar.Nfo");
       },
       true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path d = Folder("case" + std::to_string(n++));
    c.setUp(d, outside, sample);
    const std::string got = ViewerHashes(d);
    EXPECT_TRUE(got == (c.showsSample ? withSample : withNone))
        << (got == withSample ? "the viewer showed the sample"
            : got == withNone ? "the viewer showed nothing"
                              : "the viewer showed another text (the one outside)");
  }
}

}  // namespace
}  // namespace host
