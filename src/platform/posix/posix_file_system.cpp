#include "platform/posix/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/posix/lock_wait.h"

namespace rimo {
namespace {

struct ErrnoFailure {
  int error;
  FailureNumber number;
};

// clang-format off
constexpr std::array kErrnoFailures = {
    ErrnoFailure{ENOENT,       FailureNumber::fileNotFound},
    ErrnoFailure{ENOSPC,       FailureNumber::diskFull},
    ErrnoFailure{EDQUOT,       FailureNumber::diskFull},
    ErrnoFailure{EFBIG,        FailureNumber::diskFull},
    ErrnoFailure{EACCES,       FailureNumber::permissionDenied},
    ErrnoFailure{EPERM,        FailureNumber::permissionDenied},
    ErrnoFailure{EROFS,        FailureNumber::permissionDenied},
    ErrnoFailure{ETXTBSY,      FailureNumber::permissionDenied},
    ErrnoFailure{EISDIR,       FailureNumber::pathFileAccessError},
    ErrnoFailure{ENXIO,        FailureNumber::pathFileAccessError},
    ErrnoFailure{ELOOP,        FailureNumber::pathFileAccessError},
    ErrnoFailure{EAGAIN,       FailureNumber::pathFileAccessError},
    ErrnoFailure{EBUSY,        FailureNumber::pathFileAccessError},
    ErrnoFailure{ENOTEMPTY,    FailureNumber::pathFileAccessError},
    ErrnoFailure{EMLINK,       FailureNumber::pathFileAccessError},
    ErrnoFailure{EIO,          FailureNumber::deviceIoError},
    ErrnoFailure{EMFILE,       FailureNumber::tooManyFiles},
    ErrnoFailure{ENFILE,       FailureNumber::tooManyFiles},
    ErrnoFailure{EXDEV,        FailureNumber::renameAcrossDisks},
    ErrnoFailure{ENOTDIR,      FailureNumber::pathNotFound},
    ErrnoFailure{EEXIST,       FailureNumber::fileAlreadyExists},
    ErrnoFailure{EBADF,        FailureNumber::badFileNameOrNumber},
    ErrnoFailure{ENAMETOOLONG, FailureNumber::badFileNameOrNumber},
    ErrnoFailure{EINVAL,       FailureNumber::illegalFunctionCall},
};
// clang-format on

// Empty and never removed: only the fcntl lock on it means anything, so one
// left behind is harmless. Both editions saving into one directory share it.
constexpr std::string_view kLockFileName = "rimo-save.lock";
// A save's temporary file: "<score file>.save-<16 hex digits>.tmp".
constexpr std::string_view kTempMark = ".save-";
constexpr std::string_view kTempEnd = ".tmp";
constexpr std::size_t kTempDigits = 16;
// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

[[noreturn]] void failWithErrno(const std::string& where) {
  throw Failure(failureNumberOfErrno(errno), where);
}

// The directory part of a name, "" for a plain name.
std::string directoryOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : name.substr(0, slash);
}

std::string baseOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string inDirectory(const std::string& directory, std::string_view base) {
  if (directory.empty()) return std::string(base);
  if (directory.back() == '/') return directory + std::string(base);
  return directory + "/" + std::string(base);
}

const char* directoryPath(const std::string& directory) {
  return directory.empty() ? "." : directory.c_str();
}

bool isLeftoverOf(std::string_view name, const std::string& base) {
  const std::size_t length = base.size() + kTempMark.size() + kTempDigits + kTempEnd.size();
  if (name.size() != length || !name.starts_with(base) || !name.ends_with(kTempEnd)) return false;
  name.remove_prefix(base.size());
  if (!name.starts_with(kTempMark)) return false;
  const std::string_view digits = name.substr(kTempMark.size(), kTempDigits);
  return digits.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::string randomDigits() {
  std::array<unsigned char, kTempDigits / 2> bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0 && errno != EINTR) failWithErrno("random temporary name");
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  std::string digits;
  for (const unsigned char byte : bytes) {
    digits += "0123456789abcdef"[byte >> 4];
    digits += "0123456789abcdef"[byte & 15];
  }
  return digits;
}

// The kernel's protected-symlinks rule: a link is followed unless it lies in
// a sticky, world-writable directory and belongs neither to the directory's
// owner nor to the one who follows it.
bool followsProtectedRule(const struct stat& link, const struct stat& directory) {
  constexpr mode_t kShared = S_ISVTX | S_IWOTH;
  if ((directory.st_mode & kShared) != kShared) return true;
  return link.st_uid == directory.st_uid || link.st_uid == ::geteuid();
}

class PosixSaveLock final : public SaveLock {
 public:
  explicit PosixSaveLock(int fd) : fd_(fd) {}
  // Closing the one descriptor of the lock file releases the lock.
  ~PosixSaveLock() override { ::close(fd_); }
  PosixSaveLock(const PosixSaveLock&) = delete;
  PosixSaveLock& operator=(const PosixSaveLock&) = delete;

  int fd() const { return fd_; }

 private:
  int fd_;
};

class PosixFile final : public FileHandle {
 public:
  PosixFile(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  std::size_t read(std::span<std::byte> out) override {
    requireOpen("read");
    for (;;) {
      const ssize_t n = ::read(fd_, out.data(), out.size());
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) failWithErrno("read " + name_);
    }
  }

  std::size_t readAt(std::uint64_t offset, std::span<std::byte> out) override {
    requireOpen("read");
    for (;;) {
      const ssize_t n = ::pread(fd_, out.data(), out.size(), static_cast<off_t>(offset));
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) failWithErrno("read " + name_);
    }
  }

  void write(std::span<const std::byte> bytes) override {
    requireOpen("write");
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) failWithErrno("write " + name_);
      // A write that takes nothing would go on forever: the disk is full.
      if (n == 0) throw Failure(FailureNumber::diskFull, "write " + name_);
      bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
  }

  void sync() override {
    requireOpen("sync");
    if (::fsync(fd_) != 0) failWithErrno("sync " + name_);
  }

  void close() override {
    requireOpen("close");
    const int fd = std::exchange(fd_, -1);
    // After EINTR the descriptor is gone on Linux; only a real error counts.
    if (::close(fd) != 0 && errno != EINTR) failWithErrno("close " + name_);
  }

 private:
  void requireOpen(const char* operation) const {
    if (fd_ < 0) {
      throw Failure(FailureNumber::badFileNameOrNumber, std::string(operation) + " " + name_);
    }
  }

  int fd_;
  std::string name_;
};

class PosixFileSystem final : public FileSystem {
 public:
  // AT_FDCWD for the current directory; otherwise owned.
  explicit PosixFileSystem(int directoryFd) : directoryFd_(directoryFd) {}
  ~PosixFileSystem() override {
    if (directoryFd_ >= 0) ::close(directoryFd_);
  }
  PosixFileSystem(const PosixFileSystem&) = delete;
  PosixFileSystem& operator=(const PosixFileSystem&) = delete;

  std::unique_ptr<FileHandle> openForReading(const std::string& name) override {
    const std::string where = "open " + name;
    // Non-blocking, so that a FIFO of that name cannot hold the program up.
    // Links are followed: a score file kept elsewhere reads as itself.
    const int fd =
        ::openat(directoryFd_, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) failWithErrno(where);
    auto file = std::make_unique<PosixFile>(fd, name);
    struct stat status {};
    if (::fstat(fd, &status) != 0) failWithErrno(where);
    if (!S_ISREG(status.st_mode)) throw Failure(FailureNumber::pathFileAccessError, where);
    return file;
  }

  std::unique_ptr<FileHandle> createNew(const std::string& name) override {
    const int fd = ::openat(directoryFd_, name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) failWithErrno("create " + name);
    return std::make_unique<PosixFile>(fd, name);
  }

  void remove(const std::string& name) override {
    if (::unlinkat(directoryFd_, name.c_str(), 0) != 0) failWithErrno("remove " + name);
  }

  void renameOver(const std::string& from, const std::string& to) override {
    const std::string where = "rename " + from + " to " + to;
    // A rename would replace a write-protected file silently, where deleting
    // a read-only file always failed; the protection keeps the list as it is.
    struct stat status {};
    if (::fstatat(directoryFd_, to.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
      throw Failure(FailureNumber::pathFileAccessError, where);
    }
    if (::renameat(directoryFd_, from.c_str(), directoryFd_, to.c_str()) != 0) {
      failWithErrno(where);
    }
    // A link's target elsewhere: its directory holds the rename.
    if (!directoryOf(to).empty()) syncDirectoryAt(directoryOf(to));
  }

  void syncDirectory() override { syncDirectoryAt(""); }

  std::string saveTargetOf(const std::string& name) override {
    std::string current = name;
    for (int links = 0; links <= kMaxLinks; ++links) {
      struct stat status {};
      if (::fstatat(directoryFd_, current.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        // Missing: the save creates it, through a dangling link too.
        if (errno == ENOENT) return current;
        failWithErrno("save " + name);
      }
      if (!S_ISLNK(status.st_mode)) return current;
      if (!isOwnLink(current, status)) {
        throw Failure(FailureNumber::pathFileAccessError, "save through the link " + current);
      }
      current = linkTarget(current);
    }
    throw Failure(FailureNumber::pathFileAccessError, "save through the links " + name);
  }

  std::unique_ptr<SaveLock> lockForSave(const std::string& scoreFileName, int timeoutMs) override {
    const std::string directory = directoryOf(scoreFileName);
    const std::string lockName = inDirectory(directory, kLockFileName);
    auto lock = std::make_unique<PosixSaveLock>(openLockFile(lockName, directory));
    if (const int error = lockWholeFileWithin(lock->fd(), timeoutMs); error != 0) {
      // Held too long by another save, or refused by a network file system
      // without its lock service: either way the file stays as it is.
      if (error == ETIMEDOUT || error == ENOLCK || error == EAGAIN) {
        throw Failure(FailureNumber::permissionDenied, "lock " + lockName);
      }
      errno = error;
      failWithErrno("lock " + lockName);
    }
    removeLeftovers(directory, baseOf(scoreFileName));
    return lock;
  }

  std::string temporaryNameBeside(const std::string& fileName) override {
    const std::string base = baseOf(fileName) + std::string(kTempMark) + randomDigits();
    return inDirectory(directoryOf(fileName), base + std::string(kTempEnd));
  }

 private:
  bool isOwnLink(const std::string& link, const struct stat& status) {
    struct stat directory {};
    const std::string where = directoryOf(link);
    if (::fstatat(directoryFd_, directoryPath(where), &directory, 0) != 0) {
      failWithErrno("save through the link " + link);
    }
    return followsProtectedRule(status, directory);
  }

  // Where the link at `link` points, as a name from our directory.
  std::string linkTarget(const std::string& link) {
    std::vector<char> buffer(256);
    for (;;) {
      const ssize_t n = ::readlinkat(directoryFd_, link.c_str(), buffer.data(), buffer.size());
      if (n < 0) failWithErrno("read the link " + link);
      if (static_cast<std::size_t>(n) < buffer.size()) {
        const std::string target(buffer.data(), static_cast<std::size_t>(n));
        return target.starts_with('/') ? target : inDirectory(directoryOf(link), target);
      }
      buffer.resize(buffer.size() * 2);
    }
  }

  // Opens the lock file for writing, as an fcntl write lock needs, creating
  // it if it is not there yet.
  int openLockFile(const std::string& lockName, const std::string& directory) {
    constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    for (;;) {
      int fd = ::openat(directoryFd_, lockName.c_str(), kFlags | O_CREAT | O_EXCL, 0600);
      if (fd >= 0) {
        shareWithDirectoryWriters(fd, directory);
        return fd;
      }
      if (errno != EEXIST) failWithErrno("create " + lockName);
      fd = ::openat(directoryFd_, lockName.c_str(), kFlags);
      if (fd < 0 && errno == ENOENT) continue;  // removed by hand just now
      if (fd < 0) failWithErrno("open " + lockName);
      struct stat status {};
      if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        throw Failure(FailureNumber::pathFileAccessError, "open " + lockName);
      }
      return fd;
    }
  }

  // Whoever may write the directory may lock the file too: they could
  // replace it anyway, and every player saving there needs it.
  void shareWithDirectoryWriters(int fd, const std::string& directory) {
    struct stat status {};
    if (::fstatat(directoryFd_, directoryPath(directory), &status, 0) != 0) return;
    mode_t mode = S_IRUSR | S_IWUSR;
    if ((status.st_mode & S_IWGRP) != 0) mode |= S_IRGRP | S_IWGRP;
    if ((status.st_mode & S_IWOTH) != 0) mode |= S_IROTH | S_IWOTH;
    ::fchmod(fd, mode);
  }

  // What killed saves of `base` left, removed while we hold the lock: no
  // living save can own one then. A leftover that stays does no harm, as
  // every save writes a name of its own.
  void removeLeftovers(const std::string& directory, const std::string& base) {
    const int fd =
        ::openat(directoryFd_, directoryPath(directory), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* listing = ::fdopendir(fd);
    if (listing == nullptr) {
      ::close(fd);
      return;
    }
    while (const dirent* entry = ::readdir(listing)) {
      if (isLeftoverOf(entry->d_name, base)) ::unlinkat(fd, entry->d_name, 0);
    }
    ::closedir(listing);
  }

  void syncDirectoryAt(const std::string& directory) {
    const std::string where = "sync directory";
    const int fd =
        ::openat(directoryFd_, directoryPath(directory), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      // A directory we may search but not read cannot be synced by us.
      if (errno == EACCES || errno == EPERM) return;
      failWithErrno(where);
    }
    PosixFile file(fd, ".");
    // Some file systems cannot sync a directory at all (EINVAL); they keep
    // their own order.
    if (::fsync(fd) != 0 && errno != EINVAL) failWithErrno(where);
  }

  int directoryFd_;
};

}  // namespace

FailureNumber failureNumberOfErrno(int error) {
  for (const ErrnoFailure& entry : kErrnoFailures) {
    if (entry.error == error) return entry.number;
  }
  return FailureNumber::deviceIoError;
}

std::unique_ptr<FileSystem> makeCurrentDirectoryFileSystem() {
  return std::make_unique<PosixFileSystem>(AT_FDCWD);
}

std::unique_ptr<FileSystem> makeDirectoryFileSystem(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) failWithErrno("open directory " + directory);
  return std::make_unique<PosixFileSystem>(fd);
}

}  // namespace rimo
