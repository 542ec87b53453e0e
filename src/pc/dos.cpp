#include "pc/dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "pc/machine.h"
#include "pc/stop.h"

namespace pc {

namespace {

char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool Dos::SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// Candidates are the entry of exactly that name, then the others that match
// without regard to case in byte order (so the choice does not depend on the
// order the directory lists them in). A directory is never a DOS file's
// match; a symbolic link is one only when it leads to something other than
// a directory in this same folder, and then stands for that file.
std::optional<std::filesystem::path> Dos::HostPath(const std::string& name, std::uint16_t& error) {
  namespace fs = std::filesystem;
  if (name.find_first_of("/\\:") != std::string::npos || name.find("..") != std::string::npos) {
    error = dos_error::kPathNotFound;
    return std::nullopt;
  }
  bool plain = !name.empty();
  for (const char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || c == '*' || c == '?') plain = false;  // wildcards match nothing here
  }
  if (!plain) {
    error = dos_error::kFileNotFound;
    return std::nullopt;
  }
  std::error_code ec;
  std::vector<std::string> candidates;
  if (fs::exists(fs::symlink_status(name, ec))) candidates.push_back(name);
  std::vector<std::string> others;
  for (fs::directory_iterator it(".", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (entry != name && SameName(entry, name)) others.push_back(entry);
  }
  std::sort(others.begin(), others.end());
  candidates.insert(candidates.end(), others.begin(), others.end());
  if (candidates.empty()) {
    error = dos_error::kFileNotFound;
    return std::nullopt;
  }
  const fs::path here = fs::canonical(".", ec);
  for (const std::string& c : candidates) {
    const fs::file_status st = fs::symlink_status(c, ec);
    if (ec) continue;
    if (fs::is_symlink(st)) {
      const fs::path target = fs::canonical(c, ec);
      if (ec || here.empty() || target.parent_path() != here || fs::is_directory(target, ec))
        continue;
      return target.filename();
    }
    if (!fs::is_directory(st)) return fs::path(c);
  }
  // Only folders, and links that lead elsewhere: there, but not for us.
  error = dos_error::kAccessDenied;
  return std::nullopt;
}

namespace {

std::uint16_t OpenErrorFor(int err) {
  switch (err) {
    case ENOENT:
      return dos_error::kFileNotFound;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
      return dos_error::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return dos_error::kTooManyOpenFiles;
    default:  // EACCES, EPERM, EISDIR and the rest: the file is there but not for us
      return dos_error::kAccessDenied;
  }
}

}  // namespace

Dos::Dos(Machine& machine) : machine_(machine) {
  machine_.PlaceRoutine(code::kDos, [this](Regs& r) { Service(r); });
  machine_.SetVector(0x21, code::kDos);
}

Dos::~Dos() {
  CloseAll();
}

Dos::OpenFile* Dos::Lookup(std::uint16_t handle, std::uint16_t& error) {
  if (handle >= kHandleCount || files_[handle].fd < 0) {
    error = dos_error::kInvalidHandle;
    return nullptr;
  }
  return &files_[handle];
}

int Dos::Open(const std::string& name, std::uint8_t mode, std::uint16_t& error) {
  const std::uint8_t access = mode & 0x07;
  if (access > 2) {
    error = dos_error::kInvalidAccess;
    return -1;
  }
  // A file the host maps to this name is opened as the user named it
  // (through links: the user chose it); any other only from the current
  // folder, as HostPath finds it.
  std::optional<std::filesystem::path> path;
  int follow = O_NOFOLLOW;
  for (const HostFile& f : machine_.settings().hostFiles) {
    if (SameName(name, f.dosName)) {
      path = f.path;
      follow = 0;
      break;
    }
  }
  if (!path) path = HostPath(name, error);
  if (!path) return -1;
  if (access != 0) {
    error = dos_error::kAccessDenied;  // the host's files are never written
    return -1;
  }
  std::uint16_t handle = kFirstFileHandle;
  while (handle < kHandleCount && files_[handle].fd >= 0) ++handle;
  if (handle == kHandleCount) {
    error = dos_error::kTooManyOpenFiles;
    return -1;
  }
  // Non-blocking, so that a FIFO of that name cannot hang the open; only a
  // regular file is accepted after it.
  // Not through a link: HostPath gave the name of the file itself, and a
  // link put in its place since is refused (ELOOP).
  const int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | follow);
  if (fd < 0) {
    error = OpenErrorFor(errno);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    error = dos_error::kAccessDenied;  // a directory or a device
    return -1;
  }
  files_[handle] = OpenFile{fd, 0};
  return handle;
}

int Dos::Close(std::uint16_t handle, std::uint16_t& error) {
  OpenFile* f = Lookup(handle, error);
  if (f == nullptr) return -1;
  ::close(f->fd);
  *f = OpenFile{};
  return 0;
}

int Dos::Read(std::uint16_t handle, std::uint8_t* dst, std::uint16_t count, std::uint16_t& error) {
  OpenFile* f = Lookup(handle, error);
  if (f == nullptr) return -1;
  machine_.Spend(kCyclesPerCall + count);
  // A DOS file position is 32 bits: nothing lies beyond 4 GiB.
  const std::uint64_t room = 0xFFFF'FFFFull - f->pos;
  const std::size_t want = room < count ? static_cast<std::size_t>(room) : count;
  std::size_t got = 0;
  while (got < want) {
    const ssize_t n = ::pread(f->fd, dst + got, want - got, static_cast<off_t>(f->pos + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = dos_error::kReadFault;
      return -1;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  const std::int64_t fault = machine_.settings().readFaultOffset;
  if (fault >= 0 && fault >= std::int64_t{f->pos} &&
      fault < std::int64_t{f->pos} + std::int64_t(got)) {
    const std::uint16_t code = machine_.settings().readFaultCode;
    error = code != 0 ? code : dos_error::kReadFault;
    return -1;  // nothing delivered, the pointer stays
  }
  f->pos += static_cast<std::uint32_t>(got);
  return static_cast<int>(got);
}

std::int64_t Dos::Seek(std::uint16_t handle, std::uint8_t origin, std::int32_t offset,
                       std::uint16_t& error) {
  OpenFile* f = Lookup(handle, error);
  if (f == nullptr) return -1;
  std::int64_t base = 0;
  switch (origin) {
    case 0:
      break;
    case 1:
      base = f->pos;
      break;
    case 2: {
      struct stat st {};
      if (::fstat(f->fd, &st) != 0) {
        error = dos_error::kSeekError;
        return -1;
      }
      base = st.st_size;
      break;
    }
    default:
      error = dos_error::kInvalidFunction;
      return -1;
  }
  const std::int64_t pos = base + offset;
  if (pos < 0 || pos > std::int64_t{0xFFFF'FFFF}) {
    error = dos_error::kSeekError;
    return -1;
  }
  f->pos = static_cast<std::uint32_t>(pos);
  return pos;
}

void Dos::CloseAll() {
  for (OpenFile& f : files_) {
    if (f.fd >= 0) ::close(f.fd);
    f = OpenFile{};
  }
}

int Dos::openFiles() const {
  int n = 0;
  for (const OpenFile& f : files_) n += f.fd >= 0 ? 1 : 0;
  return n;
}

void Dos::Service(Regs& r) {
  std::uint16_t error = 0;
  bool failed = false;
  const std::uint8_t function = r.ah();
  switch (function) {
    case 0x25:
      machine_.SetVector(r.al(), FarPtr{r.dx, r.ds});
      break;
    case 0x35: {
      const FarPtr v = machine_.GetVector(r.al());
      r.bx = v.offset;
      r.es = v.segment;
      break;
    }
    case 0x3D: {  // open: DS:DX an ASCIIZ name, AL the access mode
      std::string name;
      const Memory& mem = machine_.mem();
      bool terminated = false;
      for (int i = 0; i < kMaxNameLength; ++i) {
        const char c = static_cast<char>(mem.Read8(r.ds, static_cast<std::uint16_t>(r.dx + i)));
        if (c == '\0') {
          terminated = true;
          break;
        }
        name.push_back(c);
      }
      if (!terminated) {
        failed = true;
        error = dos_error::kPathNotFound;
        break;
      }
      const int handle = Open(name, r.al(), error);
      failed = handle < 0;
      if (!failed) r.ax = static_cast<std::uint16_t>(handle);
      break;
    }
    case 0x3E:  // close: BX the handle
      failed = Close(r.bx, error) < 0;
      break;
    case 0x3F: {  // read: BX the handle, CX the count, DS:DX the buffer
      const int n = Read(r.bx, machine_.mem().At(r.ds, r.dx), r.cx, error);
      failed = n < 0;
      if (!failed) r.ax = static_cast<std::uint16_t>(n);
      break;
    }
    case 0x42: {  // move the file pointer: AL the origin, CX:DX the signed offset
      const auto offset = static_cast<std::int32_t>((std::uint32_t{r.cx} << 16) | r.dx);
      const std::int64_t pos = Seek(r.bx, r.al(), offset, error);
      failed = pos < 0;
      if (!failed) {
        r.dx = static_cast<std::uint16_t>(pos >> 16);
        r.ax = static_cast<std::uint16_t>(pos);
      }
      break;
    }
    case 0x4C:  // end the program with exit code AL
      CloseAll();
      throw ProgramExit(r.al());
    default:
      failed = true;
      error = dos_error::kInvalidFunction;
      break;
  }
  if (failed) {
    r.carry = true;
    r.ax = error;
  } else if (function >= 0x3D) {
    r.carry = false;  // the file functions report success in CF
  }
}

}  // namespace pc
