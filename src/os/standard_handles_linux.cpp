#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "os/code_page.h"
#include "os/standard_handles.h"
#include "os/syscall_linux.h"
#include "os/write_whole.h"

namespace pwmigrate::os {
namespace {

// Waits until fd is ready, for a standard handle that was left non-blocking.
bool AwaitReady(int fd, short events) {
  pollfd ready{fd, events, 0};
  while (::poll(&ready, 1, -1) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Makes call() until it moves something or fails for good: again after an
// interrupt, and after waiting where a descriptor left non-blocking is not
// ready for events. 0 with moved set, or the error.
template <typename Call>
int Transfer(int fd, short events, std::size_t& moved, Call call) {
  for (;;) {
    const ssize_t result = call();
    if (result >= 0) {
      moved = static_cast<std::size_t>(result);
      return 0;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!AwaitReady(fd, events)) return errno;
    } else if (errno != EINTR) {
      return errno;
    }
  }
}

class DescriptorChannel final : public Channel {
 public:
  explicit DescriptorChannel(int fd) : fd_(fd) {}

  void MarkMissing() { missing_ = true; }

  int Write(std::string_view bytes) override {
    if (missing_) return EBADF;
    return WriteWhole(bytes, EIO, [&](std::string_view rest, std::size_t& written) {
      return Transfer(fd_, POLLOUT, written,
                      [&] { return ::write(fd_, rest.data(), rest.size()); });
    });
  }

  int WriteText(std::string_view utf8) override { return Write(InConsoleCharacterSet(utf8)); }

  int Read(char* buffer, std::size_t size, std::size_t& got) override {
    got = 0;
    if (missing_) return EBADF;
    return Transfer(fd_, POLLIN, got, [&] { return ::read(fd_, buffer, size); });
  }

  int UnusableError(Direction direction) override {
    if (missing_) return EBADF;
    struct stat info {};
    if (RetryInterrupted([&] { return ::fstat(fd_, &info); }) != 0) return errno;
    if (S_ISDIR(info.st_mode)) return EISDIR;
    // Opened the other way round: every read or write would fail.
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags == -1) return errno;
    const int mode = flags & O_ACCMODE;
    if ((direction == Direction::kInput && mode == O_WRONLY) ||
        (direction == Direction::kOutput && mode == O_RDONLY)) {
      return EBADF;
    }
    // A pipe whose reader has gone reports an error to poll.
    if (S_ISFIFO(info.st_mode) && direction == Direction::kOutput) {
      pollfd ready{fd_, POLLOUT, 0};
      if (RetryInterrupted([&] { return ::poll(&ready, 1, 0); }) > 0 && (ready.revents & POLLERR)) {
        return EPIPE;
      }
    }
    return 0;
  }

  bool IsCharacterDevice() override {
    struct stat info {};
    return !missing_ && RetryInterrupted([&] { return ::fstat(fd_, &info); }) == 0 &&
           S_ISCHR(info.st_mode);
  }

  bool IsConsole() override { return !missing_ && ::isatty(fd_) == 1; }

 private:
  int fd_;
  bool missing_ = false;
};

}  // namespace

struct StandardHandles::Channels {
  DescriptorChannel fds[3] = {DescriptorChannel(0), DescriptorChannel(1), DescriptorChannel(2)};
};

StandardHandles::StandardHandles() : channels_(std::make_unique<Channels>()) {
  std::signal(SIGPIPE, SIG_IGN);
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() takes the lowest free number, which is this one.
    const int placeholder =
        RetryInterrupted([] { return ::open("/dev/null", O_RDWR | O_CLOEXEC); });
    if (placeholder >= 0 && placeholder != fd) {
      RetryInterrupted([&] { return ::dup2(placeholder, fd); });
      ::close(placeholder);
    }
    channels_->fds[fd].MarkMissing();
  }
}

StandardHandles::~StandardHandles() = default;

Channel& StandardHandles::input() { return channels_->fds[0]; }
Channel& StandardHandles::output() { return channels_->fds[1]; }
Channel& StandardHandles::error() { return channels_->fds[2]; }

bool StandardHandles::InputCanBeAnswered() { return true; }

}  // namespace pwmigrate::os
