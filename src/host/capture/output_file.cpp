#include "host/capture/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {

namespace {

// The device numbers of the devices that never block a write.
bool SameDevice(const struct stat& st, const char* path) {
  struct stat dev {};
  return ::stat(path, &dev) == 0 && S_ISCHR(dev.st_mode) && dev.st_rdev == st.st_rdev;
}

}  // namespace

bool OutputKindAllowed(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return true;
  return S_ISCHR(st.st_mode) && (SameDevice(st, "/dev/null") || SameDevice(st, "/dev/full"));
}

std::string OutputKindName(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return "a directory";
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
  if (S_ISREG(st.st_mode)) return "a regular file";
  return "not a regular file";
}

int OpenOutputDescriptor(const std::string& path, OutputIdentity& identity, std::string& error) {
  identity = OutputIdentity{path};
  // Non-blocking, so that a FIFO without a reader cannot hang the open (it
  // fails with ENXIO); not truncated until the kind is known.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = "cannot write " + path + ": " +
            (errno == ENXIO ? std::string("a FIFO or device that nobody reads")
                            : std::string(std::strerror(errno)));
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !OutputKindAllowed(st)) {
    error = "cannot write " + path + ": it is " + OutputKindName(st) +
            " (outputs are regular files, or /dev/null)";
    ::close(fd);
    return -1;
  }
  if (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  identity.device = st.st_dev;
  identity.inode = st.st_ino;
  identity.regular = S_ISREG(st.st_mode);
  return fd;
}

std::FILE* OpenOutputFile(const std::string& path, OutputIdentity& identity, std::string& error) {
  const int fd = OpenOutputDescriptor(path, identity, error);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "wb");
  if (f == nullptr) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    ::close(fd);
  }
  return f;
}

void RemoveOutput(const OutputIdentity& identity) {
  if (!identity.regular) return;
  struct stat st {
  }, link{};
  if (::stat(identity.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_dev != identity.device || st.st_ino != identity.inode)
    return;
  // A file reached through a symbolic link is emptied: removing the link
  // would leave the incomplete file behind it.
  if (::lstat(identity.path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    if (::truncate(identity.path.c_str(), 0) != 0) return;
    return;
  }
  ::unlink(identity.path.c_str());
}

}  // namespace host
