#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/process.h"

extern char** environ;

namespace tovra::platform {
namespace {

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The two ends of a pipe, closed unless handed on; both close on exec, so only the ends that
// posix_spawn places on 0, 1 and 2 reach the child.
struct Pipe {
  int read = -1, write = -1;
  ~Pipe() {
    close_fd(read);
    close_fd(write);
  }
  int open() { return ::pipe2(&read, O_CLOEXEC) == 0 ? 0 : errno; }
};

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attr_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

int connect_stream(posix_spawn_file_actions_t* actions, Stdio mode, int target, int pipe_end) {
  if (mode == Stdio::Pipe) return posix_spawn_file_actions_adddup2(actions, pipe_end, target);
  const int flags = target == STDIN_FILENO ? O_RDONLY : O_WRONLY;
  return posix_spawn_file_actions_addopen(actions, target, "/dev/null", flags, 0);
}

int prepare(SpawnSetup& s, const SpawnSpec& spec, const Pipe& in, const Pipe& out, const Pipe& err) {
  int rc = connect_stream(&s.actions_, spec.in, STDIN_FILENO, in.read);
  if (rc == 0) rc = connect_stream(&s.actions_, spec.out, STDOUT_FILENO, out.write);
  if (rc == 0) rc = connect_stream(&s.actions_, spec.err, STDERR_FILENO, err.write);
  // Descriptors the host opened without close-on-exec must not leak into the tool.
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&s.actions_, 3);
  if (rc == 0 && !spec.cwd.empty()) rc = posix_spawn_file_actions_addchdir_np(&s.actions_, spec.cwd.c_str());
  if (rc != 0) return rc;

  // A new group led by the child: signalling the group reaches everything the tool starts.
  rc = posix_spawnattr_setpgroup(&s.attr_, 0);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGCHLD}) sigaddset(&defaults, sig);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&s.attr_, &none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&s.attr_, &defaults);
  if (rc == 0) {
    rc = posix_spawnattr_setflags(&s.attr_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  return rc;
}

long read_some(int fd, char* buffer, std::size_t size) {
  if (fd < 0) return -EBADF;
  for (;;) {
    ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) return -errno;
  }
}

int exit_code_of(const siginfo_t& info) {
  if (info.si_code == CLD_EXITED) return info.si_status;
  return 128 + info.si_status;
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::spawn(const SpawnSpec& spec, int& error) {
  error = 0;
  Pipe in, out, err;
  if (spec.in == Stdio::Pipe) error = in.open();
  if (!error && spec.out == Stdio::Pipe) error = out.open();
  if (!error && spec.err == Stdio::Pipe) error = err.open();
  if (error) return nullptr;

  SpawnSetup setup;
  error = prepare(setup, spec, in, out, err);
  if (error) return nullptr;

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(spec.program.c_str()));
  for (const auto& a : spec.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  error = posix_spawn(&pid, spec.program.c_str(), &setup.actions_, &setup.attr_, argv.data(), environ);
  if (error) return nullptr;

  std::unique_ptr<ChildProcess> child(new ChildProcess());
  child->pid_ = pid;
  std::swap(child->in_, in.write);
  std::swap(child->out_, out.read);
  std::swap(child->err_, err.read);
  return child;
}

ChildProcess::~ChildProcess() {
  close_input();
  close_output();
  close_error();
  if (reaped_) return;
  if (!ended_) kill_tree();
  reap();
}

int ChildProcess::write_input(std::string_view bytes) {
  if (in_ < 0) return EBADF;
  // A write to a pipe whose reader has gone raises SIGPIPE, which would end the whole host.
  // Blocked in this thread, the signal stays pending here and is taken back below.
  sigset_t pipe_only, previous, pending;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;

  int result = 0;
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(in_, bytes.data() + done, bytes.size() - done);
    if (n >= 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    result = errno;
    break;
  }
  if (result == EPIPE && !was_pending) {
    const timespec no_wait{0, 0};
    while (sigtimedwait(&pipe_only, nullptr, &no_wait) == -1 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return result;
}

void ChildProcess::close_input() { close_fd(in_); }
void ChildProcess::close_output() { close_fd(out_); }
void ChildProcess::close_error() { close_fd(err_); }

long ChildProcess::read_output(char* buffer, std::size_t size) { return read_some(out_, buffer, size); }
long ChildProcess::read_error(char* buffer, std::size_t size) { return read_some(err_, buffer, size); }

int ChildProcess::wait_exit(int& exit_code) {
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) == 0) {
      ended_ = true;
      exit_code = exit_code_of(info);
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

std::optional<int> ChildProcess::exit_code_if_ended(int& error) {
  error = 0;
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT | WNOHANG) != 0) {
    error = errno == EINTR ? 0 : errno;
    return std::nullopt;
  }
  if (info.si_pid == 0) return std::nullopt;  // still running
  ended_ = true;
  return exit_code_of(info);
}

void ChildProcess::kill_tree() {
  // Once reaped, the id may belong to someone else.
  if (!reaped_) kill_process_group(pid_);
}

void ChildProcess::reap() {
  if (reaped_) return;
  int status = 0;
  while (::waitpid(pid_, &status, 0) == -1 && errno == EINTR) {
  }
  reaped_ = true;
  ended_ = true;
}

void kill_process_group(pid_t group) {
  if (group > 0) ::kill(-group, SIGKILL);
}

}  // namespace tovra::platform
