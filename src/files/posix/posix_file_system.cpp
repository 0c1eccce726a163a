#include "files/posix/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "console/failure.h"
#include "console/percent_encoding.h"
#include "console/temporary_name.h"
#include "files/posix/lock_wait.h"
#include "files/posix/player_directories.h"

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

}  // namespace

// Declared for the tests, with makeDirectoryFileSystem, in
// tests/support/posix_internals.h.
FailureNumber failureNumberOfErrno(int error) {
  for (const ErrnoFailure& entry : kErrnoFailures) {
    if (entry.error == error) return entry.number;
  }
  return FailureNumber::deviceIoError;
}

namespace {

// Where the player's own files are kept, under the data directory.
constexpr std::string_view kOwnDirectoryName = "rimo";
// Beside the score file; its fcntl lock is what a network drive carries
// between machines.
constexpr std::string_view kLockFileName = "rimo-save.lock";
// Rounds of "another's came first, open theirs" before giving up on it.
constexpr int kLockFileAttempts = 8;
// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;
// statfs's types (linux/magic.h): every FUSE mount, and the kernel's network
// clients whose fcntl locks reach the server.
constexpr decltype(statfs::f_type) kFuseSuperMagic = 0x65735546;
constexpr std::array<decltype(statfs::f_type), 4> kNetworkMagics = {
    0x6969,      // NFS
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2
    0x517B,      // SMB
};
// A rename refused while another program has the file open (SMB: EBUSY, or
// EEXIST through smbnetfs) is tried again this long, as long as a save
// waits for another's lock.
constexpr int kBusyRenameMs = 10'000;
constexpr int kFirstBusyPauseMs = 1;
constexpr int kLongestBusyPauseMs = 100;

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

// Eight bytes of the kernel's randomness, for a temporary name.
std::uint64_t randomNumber() {
  std::array<unsigned char, sizeof(std::uint64_t)> bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0 && errno != EINTR) failWithErrno("random temporary name");
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  std::uint64_t number = 0;
  for (const unsigned char byte : bytes) number = number << 8 | byte;
  return number;
}

// "file://" and the path, every byte but the unreserved ones and "/" written
// as %XX, so that the address is one line of the kept results file.
std::string fileUrlOf(const std::string& path) {
  return "file://" + percentEncoded(path, [](unsigned char byte) {
           return std::isalnum(byte) != 0 ||
                  std::string_view("/-._~").find(static_cast<char>(byte)) != std::string_view::npos;
         });
}

// Only a link of the player's own is followed by a save: another's, in any
// directory, could send the save to a file of the player's elsewhere.
bool isOwnLink(const struct stat& link) { return link.st_uid == ::geteuid(); }

// A sticky directory lets only a file's owner (or the directory's) replace
// it; every other player's rename would fail after the whole save.
bool mayReplace(const struct stat& file, const struct stat& directory) {
  if ((directory.st_mode & S_ISVTX) == 0) return true;
  const uid_t me = ::geteuid();
  return me == 0 || file.st_uid == me || directory.st_uid == me;
}

// Errors of a file system that keeps no lock of that kind: NFS refusing a
// directory's flock, emulated as an fcntl lock on a file not open for
// writing (EBADF), or keeping no locks at all (ENOLCK); a kernel without
// open file description locks (EINVAL).
bool keepsNoLock(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == EBADF || error == EINVAL;
}

int millisecondsLeft(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// A descriptor of a regular file, or -1 (closed) for anything else planted
// under the name: a FIFO with a reader, a device.
int regularOrClosed(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) return fd;
  ::close(fd);
  return -1;
}

class PosixSaveLock final : public SaveLock {
 public:
  explicit PosixSaveLock(int directoryFd) : directoryFd_(directoryFd) {}
  // Closing the one descriptor of each releases its lock.
  ~PosixSaveLock() override {
    if (fileFd_ >= 0) ::close(fileFd_);
    ::close(directoryFd_);
  }
  PosixSaveLock(const PosixSaveLock&) = delete;
  PosixSaveLock& operator=(const PosixSaveLock&) = delete;

  void holdFile(int fd) { fileFd_ = fd; }

 private:
  int directoryFd_;
  int fileFd_ = -1;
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
  // AT_FDCWD for the current directory; otherwise owned. `hasOwnFiles`: the
  // player's data directory keeps what a failed save could not store.
  PosixFileSystem(int directoryFd, bool hasOwnFiles)
      : directoryFd_(directoryFd), hasOwnFiles_(hasOwnFiles) {}
  // The files of the directory at the absolute `root`, which is opened
  // afresh for each call rather than held open.
  explicit PosixFileSystem(std::string root)
      : directoryFd_(AT_FDCWD), hasOwnFiles_(false), root_(std::move(root)) {}
  ~PosixFileSystem() override {
    if (directoryFd_ >= 0) ::close(directoryFd_);
  }
  PosixFileSystem(const PosixFileSystem&) = delete;
  PosixFileSystem& operator=(const PosixFileSystem&) = delete;

  std::unique_ptr<FileHandle> openForReading(const std::string& plainName) override {
    const std::string name = in(plainName);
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

  std::unique_ptr<FileHandle> createNew(const std::string& plainName) override {
    const std::string name = in(plainName);
    const int fd = ::openat(directoryFd_, name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) failWithErrno("create " + name);
    return std::make_unique<PosixFile>(fd, name);
  }

  void remove(const std::string& plainName) override {
    const std::string name = in(plainName);
    if (::unlinkat(directoryFd_, name.c_str(), 0) != 0) failWithErrno("remove " + name);
  }

  void renameOver(const std::string& plainFrom, const std::string& plainTo) override {
    const std::string from = in(plainFrom);
    const std::string to = in(plainTo);
    const std::string where = "rename " + from + " to " + to;
    // A rename would replace a write-protected file silently, where deleting
    // a read-only file always failed; the protection keeps the list as it is.
    struct stat status {};
    if (::fstatat(directoryFd_, to.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
      if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        throw Failure(FailureNumber::pathFileAccessError, where);
      }
      keepModeAndGroup(from, status);
    } else {
      shareWithDirectory(from, directoryOf(to));
    }
    renameRetryingBusy(from, to, where);
    // A link's target elsewhere: its directory holds the rename.
    if (!directoryOf(to).empty()) syncDirectoryAt(directoryOf(to));
  }

  void syncDirectory() override { syncDirectoryAt(root_); }

  std::string saveTargetOf(const std::string& plainName) override {
    const std::string name = in(plainName);
    std::string current = name;
    for (int links = 0; links <= kMaxLinks; ++links) {
      struct stat status {};
      if (::fstatat(directoryFd_, current.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        // Missing: the save creates it, through a dangling link too.
        if (errno == ENOENT) return current;
        failWithErrno("save " + name);
      }
      if (!S_ISLNK(status.st_mode)) {
        requireReplaceable(current, status);
        return current;
      }
      if (!isOwnLink(status)) {
        throw Failure(FailureNumber::pathFileAccessError, "save through the link " + current,
                      "The score file is another player's link");
      }
      current = linkTarget(current);
    }
    throw Failure(FailureNumber::pathFileAccessError, "save through the links " + name);
  }

  std::unique_ptr<SaveLock> lockForSave(const std::string& plainName, int timeoutMs) override {
    const std::string scoreFileName = in(plainName);
    const std::string directory = directoryOf(scoreFileName);
    const std::string where = "lock " + std::string(directoryPath(directory));
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    const int fd =
        ::openat(directoryFd_, directoryPath(directory), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && (errno == EACCES || errno == EPERM)) {
      throw Failure(FailureNumber::permissionDenied, where + ": chmod a+r the directory",
                    "The score directory cannot be read");
    }
    if (fd < 0) failWithErrno(where);
    auto lock = std::make_unique<PosixSaveLock>(fd);
    // The lock file, whose lock an NFS server shares with every client. Only
    // those who may save can open it, so an account that may only read the
    // directory holds up no save.
    int fileError = ENOLCK;
    const std::string lockFileName = inDirectory(directory, kLockFileName);
    const int file = openLockFile(directory, lockFileName);
    if (file >= 0) {
      lock->holdFile(file);
      fileError = lockWithin(file, LockKind::fcntl, timeoutMs);
      if (fileError == ETIMEDOUT) return nullptr;
      if (fileError != 0 && !keepsNoLock(fileError)) {
        errno = fileError;
        failWithErrno("lock " + lockFileName);
      }
    }
    // The directory itself only where the lock file cannot serve: it needs no
    // file and serves every save of this machine, but anyone who may read
    // the directory may hold it.
    noteUnsharedLocks(fd, fileError == 0);
    int directoryError = ENOLCK;
    if (fileError != 0) {
      directoryError = lockWithin(fd, LockKind::flock, millisecondsLeft(deadline));
      if (directoryError == ETIMEDOUT) return nullptr;
      if (directoryError != 0 && !keepsNoLock(directoryError)) {
        errno = directoryError;
        failWithErrno(where);
      }
    }
    // Deliberate change from failing: a file system that keeps no locks
    // (ENOLCK) saves without one, as the original always did; every save
    // still writes a temporary file of its own, so the file is never torn.
    // Leftovers are cleaned only under a lock.
    if (directoryError == 0 || fileError == 0) {
      removeLeftovers(directory, baseOf(scoreFileName));
    }
    return lock;
  }

  // Each slice waits in the kernel, bounded by its timer.
  std::unique_ptr<SaveLock> waitForSaveLock(const std::string& plainName, int timeoutMs,
                                            const std::function<bool()>& goOn) override {
    return waitInSlices(*this, plainName, timeoutMs, goOn);
  }

  std::string listAddress(const std::string& plainName) override {
    std::string target = in(plainName);
    try {
      target = saveTargetOf(plainName);
    } catch (const Failure&) {
      // Another's link, or a file the save refuses: the list is where the
      // name is.
    }
    return fileUrlOf(canonicalDirectory(directoryOf(target)));
  }

  std::optional<FileNotice> takeNotice() override { return std::exchange(notice_, std::nullopt); }

  std::string temporaryNameBeside(const std::string& plainName) override {
    const std::string fileName = in(plainName);
    return inDirectory(directoryOf(fileName), temporaryNameWith(baseOf(fileName), randomNumber()));
  }

  FileSystem* playersOwnFiles() override {
    if (!ownFiles_ && hasOwnFiles_) {
      const std::string data = xdgDirectory("XDG_DATA_HOME", ".local/share");
      const std::string own = data + "/" + std::string(kOwnDirectoryName);
      if (!data.empty() && makeDirectories(own)) ownFiles_ = std::make_unique<PosixFileSystem>(own);
    }
    return ownFiles_.get();
  }
  // A disk stands in for none: it is the stand-in.
  FileSystem* standInFiles() override { return nullptr; }

 private:
  // `name` within the root, when there is one; names already absolute (a
  // temporary name this gave) stay as they are.
  std::string in(const std::string& name) const {
    return root_.empty() || name.starts_with('/') ? name : inDirectory(root_, name);
  }

  // Refused before the save rather than at its rename, with the fix named.
  void requireReplaceable(const std::string& name, const struct stat& file) {
    struct stat directory {};
    if (::fstatat(directoryFd_, directoryPath(directoryOf(name)), &directory, 0) != 0) return;
    if (mayReplace(file, directory)) return;
    throw Failure(FailureNumber::permissionDenied,
                  "save " + name +
                      ": in a sticky directory only its owner may replace it; share a group "
                      "directory instead (chmod -t,g+s)",
                  "The score file belongs to another player");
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

  // The new file keeps the mode of the one it replaces, whatever the umask,
  // and its group where the player may give it: a save never widens a
  // file's mode, nor narrows who may read the list.
  void keepModeAndGroup(const std::string& name, const struct stat& old) {
    mode_t mode = old.st_mode & 0777;
    struct stat now {};
    if (::fchownat(directoryFd_, name.c_str(), static_cast<uid_t>(-1), old.st_gid,
                   AT_SYMLINK_NOFOLLOW) != 0 &&
        ::fstatat(directoryFd_, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_gid != old.st_gid) {
      // Another group than the old one gets no more than others had.
      mode = (mode & ~static_cast<mode_t>(S_IRWXG)) | ((mode & S_IRWXO) << 3);
    }
    ::fchmodat(directoryFd_, name.c_str(), mode, 0);
  }

  // A first save into a directory others may write: they must read and
  // replace the file too, so it takes the directory's group (as setgid
  // would give it) and is readable by each class that may write there.
  void shareWithDirectory(const std::string& name, const std::string& directory) {
    struct stat status {};
    struct stat file {};
    if (::fstatat(directoryFd_, directoryPath(directory), &status, 0) != 0 ||
        ::fstatat(directoryFd_, name.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0) {
      return;
    }
    mode_t mode = file.st_mode & 0777;
    if ((status.st_mode & S_IWGRP) != 0 &&
        ::fchownat(directoryFd_, name.c_str(), static_cast<uid_t>(-1), status.st_gid,
                   AT_SYMLINK_NOFOLLOW) == 0) {
      mode |= S_IRGRP | S_IWGRP;
    }
    if ((status.st_mode & S_IWOTH) != 0) mode |= S_IROTH;
    if (mode != (file.st_mode & 0777)) ::fchmodat(directoryFd_, name.c_str(), mode, 0);
  }

  // An SMB server refuses a rename over a file that another player's list
  // is reading (EBUSY; smbnetfs says EEXIST, which a rename over a file
  // never means otherwise); the reader is done in milliseconds, so the
  // rename is tried again, within the bound of a save's wait.
  void renameRetryingBusy(const std::string& from, const std::string& to,
                          const std::string& where) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyRenameMs);
    int pauseMs = kFirstBusyPauseMs;
    while (::renameat(directoryFd_, from.c_str(), directoryFd_, to.c_str()) != 0) {
      const bool busy = errno == EBUSY || errno == EEXIST;
      if (!busy || std::chrono::steady_clock::now() >= deadline) failWithErrno(where);
      std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
      pauseMs = std::min(pauseMs * 2, kLongestBusyPauseMs);
    }
  }

  // The lock file open for writing, made when missing; -1 when it cannot be
  // used (not a regular file, or another's that we may not write).
  int openLockFile(const std::string& directory, const std::string& name) {
    for (int attempt = 0; attempt < kLockFileAttempts; ++attempt) {
      // Non-blocking, so that a FIFO of that name cannot hold the save up.
      const int fd = ::openat(directoryFd_, name.c_str(),
                              O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
      if (fd >= 0) return closeToOthers(regularOrClosed(fd), directory);
      if (errno != ENOENT) return -1;
      if (const std::optional<int> made = createLockFile(directory, name)) return *made;
    }
    return -1;
  }

  // Made whole under a name of this save's own and linked into place, so
  // that no player opens it before it has its group and mode; nullopt when
  // it is in place (ours, another's that came first, or ours taken as a
  // leftover): open that one by its name, as every other save does, since
  // some file systems (FUSE) lock each name of a file apart.
  std::optional<int> createLockFile(const std::string& directory, const std::string& name) {
    const std::string temp = temporaryNameBeside(name);
    const int fd = ::openat(directoryFd_, temp.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    shareLockFile(fd, directory);
    const int linked = ::linkat(directoryFd_, temp.c_str(), directoryFd_, name.c_str(), 0);
    const int linkError = errno;
    ::unlinkat(directoryFd_, temp.c_str(), 0);
    ::close(fd);
    if (linked == 0 || linkError == EEXIST || linkError == ENOENT) return std::nullopt;
    if (linkError == EPERM || linkError == EOPNOTSUPP || linkError == ENOSYS) {
      return createLockFileInPlace(directory, name);
    }
    return -1;
  }

  // Where links are refused (davfs2, smbnetfs: EPERM), made under its own
  // name exclusively and given its group and mode at once; a player who
  // opens it in that instant, before it has them, saves under the
  // directory's lock that once.
  std::optional<int> createLockFileInPlace(const std::string& directory, const std::string& name) {
    const int fd = ::openat(directoryFd_, name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0660);
    if (fd < 0) return errno == EEXIST ? std::nullopt : std::optional(-1);
    shareLockFile(fd, directory);
    return fd;
  }

  // Every player who may save must open it for writing, and no one else: the
  // directory's group with group write where the player may give it (a
  // directory without setgid gives the maker's private group), and write for
  // all only in a directory all may write. Who may open it may hold its lock.
  void shareLockFile(int fd, const std::string& directory) {
    mode_t mode = S_IRUSR | S_IWUSR;
    struct stat status {};
    if (::fstatat(directoryFd_, directoryPath(directory), &status, 0) == 0) {
      if ((status.st_mode & S_IWGRP) != 0 &&
          ::fchown(fd, static_cast<uid_t>(-1), status.st_gid) == 0) {
        mode |= S_IRGRP | S_IWGRP;
      }
      if ((status.st_mode & S_IWOTH) != 0) mode |= S_IROTH | S_IWOTH;
    }
    ::fchmod(fd, mode);
  }

  // Earlier versions made the lock file readable by all, and a read lock by
  // anyone held up every save: its maker's save closes it to others, unless
  // all may write the directory.
  int closeToOthers(int fd, const std::string& directory) {
    struct stat file {};
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &file) != 0 || file.st_uid != ::geteuid() ||
        (file.st_mode & S_IRWXO) == 0 ||
        ::fstatat(directoryFd_, directoryPath(directory), &status, 0) != 0 ||
        (status.st_mode & S_IWOTH) != 0) {
      return fd;
    }
    ::fchmod(fd, file.st_mode & 0770);
    return fd;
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
      // A lock file's maker whose name goes makes it again.
      if (isTemporaryNameOf(entry->d_name, base) ||
          isTemporaryNameOf(entry->d_name, kLockFileName)) {
        ::unlinkat(fd, entry->d_name, 0);
      }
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

  // A FUSE mount (davfs2, smbnetfs, sshfs) keeps its locks in this
  // machine's kernel unless its daemon forwards them, which cannot be asked,
  // and on NFS or SMB only the lock file's lock reaches the server: the
  // player is told once that saves from other machines may not take turns.
  void noteUnsharedLocks(int directory, bool lockFileServes) {
    struct statfs status {};
    if (unsharedSaid_ || ::fstatfs(directory, &status) != 0) return;
    const bool network = std::ranges::find(kNetworkMagics, status.f_type) != kNetworkMagics.end();
    if (status.f_type != kFuseSuperMagic && (!network || lockFileServes)) return;
    notice_ = FileNotice::locksNotShared;
    unsharedSaid_ = true;
  }

  // The absolute name of `directory`, links resolved, as the kernel knows it.
  std::string canonicalDirectory(const std::string& directory) {
    const int fd =
        ::openat(directoryFd_, directoryPath(directory), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      std::array<char, PATH_MAX> path{};
      const std::string link = "/proc/self/fd/" + std::to_string(fd);
      const ssize_t n = ::readlink(link.c_str(), path.data(), path.size());
      ::close(fd);
      if (n > 0 && static_cast<std::size_t>(n) < path.size() && path[0] == '/') {
        return {path.data(), static_cast<std::size_t>(n)};
      }
    }
    // Missing, or no /proc: the name as given, from the current directory.
    if (directory.starts_with('/')) return directory;
    std::array<char, PATH_MAX> cwd{};
    if (::getcwd(cwd.data(), cwd.size()) == nullptr) return directoryPath(directory);
    return inDirectory(cwd.data(), directory);
  }

  int directoryFd_;
  bool hasOwnFiles_;
  std::string root_;
  std::unique_ptr<FileSystem> ownFiles_;
  std::optional<FileNotice> notice_;
  bool unsharedSaid_ = false;
};

}  // namespace

std::unique_ptr<FileSystem> makeCurrentDirectoryFileSystem() {
  return std::make_unique<PosixFileSystem>(AT_FDCWD, true);
}

std::unique_ptr<FileSystem> makeDirectoryFileSystem(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) failWithErrno("open directory " + directory);
  return std::make_unique<PosixFileSystem>(fd, false);
}

}  // namespace rimo
