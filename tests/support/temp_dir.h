// A fresh, empty current directory for a test: the program finds its files
// in the current directory, as on DOS. The previous one is restored and the
// directory removed when the test ends.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace testing_support {

class TempDir {
 public:
  TempDir() : old_(std::filesystem::current_path()) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vellumar-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    std::filesystem::current_path(dir_);
  }
  ~TempDir() {
    std::filesystem::current_path(old_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return dir_; }

  // Writes a file of the current directory byte for byte.
  static void Put(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }

 private:
  std::filesystem::path old_, dir_;
};

// A fresh, empty folder for the runs of a test, which stays out of the
// current directory; removed when the test ends unless Keep() was called
// (to look at what a failed run left). `withSampleNfo`: the sample
// vellumar.nfo is copied into it.
class ScratchFolder {
 public:
  explicit ScratchFolder(bool withSampleNfo = false) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vellumar-scratch-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
#ifdef VELLUMAR_SOURCE_DIR
    if (withSampleNfo)
      std::filesystem::copy_file(
          std::filesystem::path(VELLUMAR_SOURCE_DIR) / "assets" / "vellumar.nfo",
          dir_ / "vellumar.nfo");
#endif
  }
  ~ScratchFolder() {
    std::error_code ec;
    if (!keep_) std::filesystem::remove_all(dir_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const {
    return dir_;
  }
  void Keep() {
    keep_ = true;
  }

 private:
  std::filesystem::path dir_;
  bool keep_ = false;
};

}  // namespace testing_support
