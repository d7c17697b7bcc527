// The serial side on a pseudo-terminal: programs open its slave as the
// printer's serial port; the printer reads and writes the master.
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "simulator/front_end.h"

namespace tovek::vprinter {
namespace {

class PtyFrontEnd : public FrontEnd {
 public:
  explicit PtyFrontEnd(std::string linkPath) : linkPath_(std::move(linkPath)) {}
  ~PtyFrontEnd() override { Close(); }

  Status Open() override {
    auto fail = [&](std::string what) {
      Error failure{{}, std::move(what), std::strerror(errno)};
      Close();
      return failure;
    };
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) return fail("cannot open a pseudo-terminal (posix_openpt)");
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return fail("cannot unlock the pseudo-terminal");
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0) return fail("cannot name the pseudo-terminal");
    devicePath_ = name;
    // Raw mode from the start, so that nothing is echoed or translated even
    // before a program configures the line.
    int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) return fail("cannot open " + devicePath_);
    termios tio{};
    if (::tcgetattr(slave, &tio) == 0) {
      ::cfmakeraw(&tio);
      ::tcsetattr(slave, TCSANOW, &tio);
    }
    ::close(slave);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    // While nobody has the port open the master reports a hang-up at every
    // poll, so it cannot be waited on for input. Edge-triggered, it reports
    // only what happens on it: the bytes of a program that opened the port.
    arrivals_ = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event arrival{};
    arrival.events = EPOLLIN | EPOLLET;
    if (arrivals_ < 0 || ::epoll_ctl(arrivals_, EPOLL_CTL_ADD, master_, &arrival) != 0) {
      return fail("cannot watch the pseudo-terminal (epoll)");
    }
    if (!linkPath_.empty()) {
      // Replace an old link, never another kind of file.
      struct stat st {};
      if (::lstat(linkPath_.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
          errno = EEXIST;
          return fail("cannot make the link " + linkPath_ + " (a file that is not a link is there)");
        }
        ::unlink(linkPath_.c_str());
      }
      if (::symlink(devicePath_.c_str(), linkPath_.c_str()) != 0) return fail("cannot make the link " + linkPath_);
    }
    return {};
  }

  const std::string& DevicePath() const override { return devicePath_; }

  void Close() override {
    if (arrivals_ >= 0) ::close(arrivals_);
    arrivals_ = -1;
    if (master_ < 0) return;
    ::close(master_);
    master_ = -1;
    if (!linkPath_.empty()) {
      // Remove the link only while it still leads to this printer.
      char target[256];
      ssize_t n = ::readlink(linkPath_.c_str(), target, sizeof target - 1);
      if (n > 0 && std::string(target, static_cast<size_t>(n)) == devicePath_) ::unlink(linkPath_.c_str());
    }
  }

  int LineFd() const override { return master_; }
  bool Gone() const override { return master_ < 0; }

  // A master whose slave nobody has open reports a hang-up at once, at every poll.
  bool HungUp() const override {
    if (master_ < 0) return true;
    pollfd p{master_, 0, 0};
    ::poll(&p, 1, 0);
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
  }

  ssize_t Write(const uint8_t* bytes, size_t n) override { return ::write(master_, bytes, n); }

  // A hung-up master, idle, also ends the intake's wait when a program that
  // opened the port writes (the opening alone is seen at the next look).
  int ArrivalFd(bool hungUp, bool idle) override {
    if (!hungUp || !idle || arrivals_ < 0) return -1;
    epoll_event spent[4];  // edges so far are spent: bytes written from here on wake the wait
    while (::epoll_wait(arrivals_, spent, 4, 0) > 0) {
    }
    return arrivals_;
  }
  bool ArrivalOpensThePort() const override { return false; }
  bool Arrived() override { return false; }
  void CloseTaken() override {}
  bool LosesAnswersWhileClosed() const override { return true; }

  // The master reads and sets the settings of the slave.
  bool LineSettings(termios* settings) const override { return master_ >= 0 && ::tcgetattr(master_, settings) == 0; }
  bool SetLineSettings(const termios& settings) override {
    return master_ >= 0 && ::tcsetattr(master_, TCSANOW, &settings) == 0;
  }

 private:
  std::string linkPath_;
  std::string devicePath_;
  int master_ = -1;
  int arrivals_ = -1;  // epoll of the master, edge-triggered
};

}  // namespace

std::unique_ptr<FrontEnd> MakePtyFrontEnd(std::string linkPath) {
  return std::make_unique<PtyFrontEnd>(std::move(linkPath));
}

}  // namespace tovek::vprinter
