#include "platform/posix/posix_file_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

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

[[noreturn]] void failWithErrno(const std::string& where) {
  throw Failure(failureNumberOfErrno(errno), where);
}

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

// An flock of the directory itself: no lock file is left among the
// player's files, and the kernel releases it when the process ends.
class DirectoryLock final : public SaveLock {
 public:
  explicit DirectoryLock(int fd) : fd_(fd) {}
  ~DirectoryLock() override { ::close(fd_); }
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

 private:
  int fd_;
};

// flock has no time limit of its own; a try every few milliseconds keeps the
// wait bounded and idle.
constexpr std::chrono::milliseconds kLockRetry{5};

std::unique_ptr<SaveLock> lockDirectory(int directoryFd, const std::string& where, int timeoutMs) {
  const int fd = ::openat(directoryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) failWithErrno(where);
  auto lock = std::make_unique<DirectoryLock>(fd);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) failWithErrno(where);
    if (std::chrono::steady_clock::now() >= deadline) {
      throw Failure(FailureNumber::permissionDenied, where);
    }
    std::this_thread::sleep_for(kLockRetry);
  }
  return lock;
}

class PosixFileSystem final : public FileSystem {
 public:
  // AT_FDCWD for the current directory; otherwise owned.
  explicit PosixFileSystem(int directoryFd) : directoryFd_(directoryFd) {}
  ~PosixFileSystem() override {
    if (directoryFd_ >= 0) ::close(directoryFd_);
  }
  PosixFileSystem(const PosixFileSystem&) = delete;
  PosixFileSystem& operator=(const PosixFileSystem&) = delete;

  bool exists(const std::string& name) override {
    struct stat status {};
    return ::fstatat(directoryFd_, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
  }

  std::unique_ptr<FileHandle> openForReading(const std::string& name) override {
    const std::string where = "open " + name;
    // Non-blocking, so that a FIFO of that name cannot hold the program up.
    const int fd = ::openat(directoryFd_, name.c_str(),
                            O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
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
  }

  void syncDirectory() override {
    const std::string where = "sync directory";
    const int fd = ::openat(directoryFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      // A directory we may search but not read cannot be synced by us.
      if (errno == EACCES || errno == EPERM) return;
      failWithErrno(where);
    }
    PosixFile directory(fd, ".");
    // Some file systems cannot sync a directory at all (EINVAL); they keep
    // their own order.
    if (::fsync(fd) != 0 && errno != EINVAL) failWithErrno(where);
  }

  std::unique_ptr<SaveLock> lockForSave(const std::string& scoreFileName, int timeoutMs) override {
    return lockDirectory(directoryFd_, "lock for saving " + scoreFileName, timeoutMs);
  }

 private:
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
