#include "files/posix/lock_wait.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>

namespace rimo {
namespace {

using Clock = std::chrono::steady_clock;

// After the deadline the timer goes on firing at this pace, in case its first
// signal came just before the waiting call began.
constexpr long kRepeatNs = 20'000'000;

// A real-time signal of our own; its handler does nothing, its only effect is
// that the blocked lock call returns EINTR.
int wakeSignal() { return SIGRTMIN + 3; }

extern "C" void ignoreWake(int) {}

void installWakeHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_handler = ignoreWake;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the wait must be cut short
    sigaction(wakeSignal(), &action, nullptr);
  });
}

// A timer that signals this thread alone, first at `timeoutMs`, then every
// kRepeatNs; deleted with the object.
class WakeTimer {
 public:
  explicit WakeTimer(int timeoutMs) {
    installWakeHandler();
    sigset_t wake;
    sigemptyset(&wake);
    sigaddset(&wake, wakeSignal());
    pthread_sigmask(SIG_UNBLOCK, &wake, &oldMask_);
    struct sigevent event {};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = wakeSignal();
    // glibc names the thread id field only in this form.
    event._sigev_un._tid = static_cast<pid_t>(::syscall(SYS_gettid));
    armed_ = ::timer_create(CLOCK_MONOTONIC, &event, &timer_) == 0;
    if (!armed_) {
      error_ = errno;
      return;
    }
    struct itimerspec when {};
    when.it_value.tv_sec = timeoutMs / 1000;
    when.it_value.tv_nsec = (timeoutMs % 1000) * 1'000'000L;
    if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0) when.it_value.tv_nsec = 1;
    when.it_interval.tv_nsec = kRepeatNs;
    ::timer_settime(timer_, 0, &when, nullptr);
  }
  ~WakeTimer() {
    if (armed_) ::timer_delete(timer_);
    pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
  }
  WakeTimer(const WakeTimer&) = delete;
  WakeTimer& operator=(const WakeTimer&) = delete;

  bool armed() const { return armed_; }
  int error() const { return error_; }

 private:
  timer_t timer_{};
  sigset_t oldMask_{};
  bool armed_ = false;
  int error_ = 0;
};

// The whole file, for writing; l_pid stays 0, as an OFD lock requires.
int lockByFcntl(int fd, bool wait) {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
#ifdef F_OFD_SETLKW
  // Owned by the open file, as flock is: a second FileSystem of this process
  // waits its turn, and closing another descriptor of the file keeps it.
  const int command = wait ? F_OFD_SETLKW : F_OFD_SETLK;
#else
  const int command = wait ? F_SETLKW : F_SETLK;
#endif
  if (::fcntl(fd, command, &whole) == 0) return 0;
  return errno == EACCES || errno == EWOULDBLOCK ? EAGAIN : errno;
}

int lockOnce(int fd, LockKind kind, bool wait) {
  if (kind == LockKind::fcntl) return lockByFcntl(fd, wait);
  if (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0) return 0;
  return errno == EWOULDBLOCK ? EAGAIN : errno;
}

}  // namespace

int lockWithin(int fd, LockKind kind, int timeoutMs) {
  const int first = lockOnce(fd, kind, false);
  if (first != EAGAIN) return first;
  if (timeoutMs <= 0) return ETIMEDOUT;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  WakeTimer timer(timeoutMs);
  if (!timer.armed()) return timer.error();
  for (;;) {
    const int error = lockOnce(fd, kind, true);
    if (error != EINTR) return error;
    // Another signal may have cut the wait short too; only the clock ends it.
    if (Clock::now() >= deadline) return ETIMEDOUT;
  }
}

}  // namespace rimo
