// The keeper of one job: the parent of the tool it starts and, as the reaper of everything the tool
// starts, the parent of every descendant whose own parent ends, whatever group or session it moved
// to. So the job's processes are always this keeper's descendants, and ending them needs no guess
// about which process belongs to whom. When the tool ends, when the host asks (SIGTERM) or when the
// host is gone (its end of the socket closes, even after a crash) the keeper ends what is left:
// SIGTERM first, SIGKILL after a short grace, layer by layer (a process killed hands its children
// to the keeper, which kills them next). It exits with the tool's exit code once nothing is left.
//
// Usage: tovra2-job PROGRAM [ARG...], with the host's socket on descriptor 3. The keeper reports the
// start there: four bytes holding 0 or the system's error number of a failed start.
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int kHostSocket = 3;
constexpr int kGraceMs = 1000;
// While ending, how often the keeper looks for children it has not signalled yet.
constexpr int kPassMs = 10;
constexpr int kUsage = 125;

long long now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The parent's id from /proc/PID/stat: the fourth field, after the name in parentheses (which may
// itself hold spaces and parentheses).
pid_t parent_of(long pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char buf[512];
  const ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return -1;
  buf[n] = '\0';
  const char* close = std::strrchr(buf, ')');
  if (!close) return -1;
  char state = 0;
  int ppid = -1;
  if (std::sscanf(close + 1, " %c %d", &state, &ppid) != 2) return -1;
  return ppid;
}

// The keeper's children now. A process listed here stays the keeper's until the keeper reaps it,
// and only this thread reaps, so its id cannot pass to another process before it is signalled.
std::vector<pid_t> children() {
  std::vector<pid_t> out;
  DIR* proc = ::opendir("/proc");
  if (!proc) return out;
  const pid_t self = ::getpid();
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    if (parent_of(pid) == self) out.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(proc);
  return out;
}

int status_code(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

void report(int error) {
  const std::int32_t value = error;
  const char* p = reinterpret_cast<const char*>(&value);
  std::size_t done = 0;
  while (done < sizeof value) {
    const ssize_t n = ::write(kHostSocket, p + done, sizeof value - done);
    if (n > 0) done += static_cast<std::size_t>(n);
    else if (n < 0 && errno == EINTR) continue;
    else return;
  }
}

pid_t start_tool(char** argv, int& error) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // The host's socket stays with the keeper: the tool must not hold the job open.
  error = posix_spawn_file_actions_addclose(&actions, kHostSocket);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGCHLD}) sigaddset(&defaults, sig);
  if (!error) error = posix_spawnattr_setsigmask(&attr, &none);
  if (!error) error = posix_spawnattr_setsigdefault(&attr, &defaults);
  if (!error) error = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  if (!error) error = posix_spawn(&pid, argv[0], &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return error ? -1 : pid;
}

// The tool's standard streams belong to the tool and its descendants alone: a keeper holding them
// would keep the host's reads from ending and its writes from failing.
void let_go_of_streams() {
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (null >= 0) ::dup2(null, fd);
    else ::close(fd);
  }
  if (null > STDERR_FILENO) ::close(null);
}

class Ending {
 public:
  bool started() const { return start_ms_ >= 0; }
  void start() {
    if (!started()) start_ms_ = now_ms();
  }
  // Signals every child not signalled yet: SIGTERM within the grace, SIGKILL to all after it.
  void pass() {
    const bool forced = now_ms() - start_ms_ >= kGraceMs;
    for (pid_t pid : children()) {
      if (forced) {
        ::kill(pid, SIGKILL);
      } else if (asked_.insert(pid).second) {
        ::kill(pid, SIGTERM);
      }
    }
  }
  void reaped(pid_t pid) { asked_.erase(pid); }
  int wait_ms() const {
    const long long left = kGraceMs - (now_ms() - start_ms_);
    return left > kPassMs ? kPassMs : (left > 0 ? static_cast<int>(left) : kPassMs);
  }

 private:
  long long start_ms_ = -1;
  std::set<pid_t> asked_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || ::fcntl(kHostSocket, F_SETFD, FD_CLOEXEC) != 0) return kUsage;
  // A crash of the keeper must not leave a core file in the tool's working folder.
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);

  sigset_t handled;
  sigemptyset(&handled);
  for (int sig : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) sigaddset(&handled, sig);
  ::sigprocmask(SIG_BLOCK, &handled, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  const int signals = ::signalfd(-1, &handled, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signals < 0 || ::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    report(errno ? errno : EINVAL);
    return kUsage;
  }

  int error = 0;
  const pid_t tool = start_tool(argv + 1, error);
  report(error);
  if (tool < 0) return kUsage;
  let_go_of_streams();

  bool tool_ended = false;
  int tool_code = 0;
  bool host_open = true;
  Ending ending;
  for (;;) {
    for (;;) {
      int status = 0;
      const pid_t pid = ::waitpid(-1, &status, WNOHANG);
      if (pid == 0) break;
      if (pid < 0) {
        if (errno == EINTR) continue;
        // No child is left at all: the tool has ended and nothing it started remains.
        if (errno == ECHILD && tool_ended) return tool_code;
        break;
      }
      ending.reaped(pid);
      if (pid == tool) {
        tool_ended = true;
        tool_code = status_code(status);
      }
    }
    if (tool_ended) ending.start();
    if (ending.started()) ending.pass();

    pollfd fds[2] = {{signals, POLLIN, 0}, {host_open ? kHostSocket : -1, POLLIN, 0}};
    const int ready = ::poll(fds, 2, ending.started() ? ending.wait_ms() : -1);
    if (ready < 0 && errno != EINTR) ending.start();
    if (fds[0].revents & POLLIN) {
      signalfd_siginfo info{};
      while (::read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (info.ssi_signo != SIGCHLD) ending.start();
      }
    }
    if (fds[1].revents) {
      char byte;
      // The host never writes; readable means its end closed: the job is closed.
      if (::read(kHostSocket, &byte, 1) <= 0) {
        host_open = false;
        ending.start();
      }
    }
  }
}
