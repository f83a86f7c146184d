#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/job_keeper.h"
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

// The descriptor on which the keeper finds its socket to the host.
constexpr int kKeeperSocket = 3;

// The jobs not reaped yet, whose ids therefore still name them; after the program's exit has begun
// no job is started.
struct Jobs {
  std::mutex lock;
  std::set<pid_t> live;
  bool closed = false;
};
Jobs& jobs() {
  static Jobs* all = new Jobs();  // never destroyed: jobs may end while the program's statics go
  return *all;
}

int prepare(SpawnSetup& s, const SpawnSpec& spec, const Pipe& in, const Pipe& out, const Pipe& err, int keeper_end) {
  int rc = connect_stream(&s.actions_, spec.in, STDIN_FILENO, in.read);
  if (rc == 0) rc = connect_stream(&s.actions_, spec.out, STDOUT_FILENO, out.write);
  if (rc == 0) rc = connect_stream(&s.actions_, spec.err, STDERR_FILENO, err.write);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&s.actions_, keeper_end, kKeeperSocket);
  // Descriptors the host opened without close-on-exec must not leak into the tool.
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&s.actions_, kKeeperSocket + 1);
  if (rc == 0 && !spec.cwd.empty()) rc = posix_spawn_file_actions_addchdir_np(&s.actions_, spec.cwd.c_str());
  if (rc != 0) return rc;

  // A group of its own, so that a signal meant for the host's group (a terminal's Ctrl+C) does not
  // reach the tool before the host has decided what to do.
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

// The keeper's report of the child's start: 0, or the system's error number.
int read_start_report(int fd) {
  std::int32_t value = 0;
  char* p = reinterpret_cast<char*>(&value);
  std::size_t done = 0;
  while (done < sizeof value) {
    const ssize_t n = ::read(fd, p + done, sizeof value - done);
    if (n > 0) done += static_cast<std::size_t>(n);
    else if (n < 0 && errno == EINTR) continue;
    else return n < 0 ? errno : EIO;  // a keeper that ended without a word
  }
  return value;
}

void reap_now(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) == -1 && errno == EINTR) {
  }
}

bool ended_unreaped(pid_t pid) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | WNOHANG) != 0) return errno != EINTR;
  return info.si_pid != 0;
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::spawn(const SpawnSpec& spec, int& error) {
  error = 0;
  Pipe in, out, err;
  if (spec.in == Stdio::Pipe) error = in.open();
  if (!error && spec.out == Stdio::Pipe) error = out.open();
  if (!error && spec.err == Stdio::Pipe) error = err.open();
  if (error) return nullptr;

  int sockets[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
    error = errno;
    return nullptr;
  }
  Pipe job;  // the host's end as `read`, the keeper's as `write`
  job.read = sockets[0];
  job.write = sockets[1];
  // Above the standard streams and the keeper's own descriptor, so that placing it there always
  // clears close-on-exec.
  const int keeper_end = ::fcntl(job.write, F_DUPFD_CLOEXEC, kKeeperSocket + 1);
  if (keeper_end < 0) {
    error = errno;
    return nullptr;
  }
  close_fd(job.write);
  job.write = keeper_end;

  SpawnSetup setup;
  error = prepare(setup, spec, in, out, err, keeper_end);
  if (error) return nullptr;

  const std::string keeper = job_keeper_program();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(keeper.c_str()));
  argv.push_back(const_cast<char*>(spec.program.c_str()));
  for (const auto& a : spec.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  Jobs& all = jobs();
  pid_t pid = -1;
  {
    std::lock_guard<std::mutex> hold(all.lock);
    if (all.closed) {
      error = ESHUTDOWN;
      return nullptr;
    }
    error = posix_spawn(&pid, keeper.c_str(), &setup.actions_, &setup.attr_, argv.data(), environ);
    if (error) return nullptr;
    all.live.insert(pid);
  }
  close_fd(job.write);

  std::unique_ptr<ChildProcess> child(new ChildProcess());
  child->pid_ = pid;
  std::swap(child->job_, job.read);
  error = read_start_report(child->job_);
  if (error) return nullptr;  // the keeper has ended; the destructor reaps it
  std::swap(child->in_, in.write);
  std::swap(child->out_, out.read);
  std::swap(child->err_, err.read);
  return child;
}

ChildProcess::~ChildProcess() {
  close_input();
  close_output();
  close_error();
  if (!reaped_) {
    if (!ended_) kill_tree();
    reap();
  }
  close_fd(job_);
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
  if (!reaped_) end_job(pid_);
}

void ChildProcess::reap() {
  if (reaped_) return;
  int exit_code = 0;
  wait_exit(exit_code);
  // Released under the lock, so that end_all_jobs never signals an id that has passed on.
  Jobs& all = jobs();
  {
    std::lock_guard<std::mutex> hold(all.lock);
    reap_now(pid_);
    all.live.erase(pid_);
  }
  reaped_ = true;
  ended_ = true;
}

void end_job(pid_t job) {
  if (job > 0) ::kill(job, SIGTERM);
}

void end_all_jobs(std::chrono::milliseconds limit) {
  Jobs& all = jobs();
  {
    std::lock_guard<std::mutex> hold(all.lock);
    all.closed = true;
    for (pid_t pid : all.live) end_job(pid);
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    bool ended = true;
    {
      std::lock_guard<std::mutex> hold(all.lock);
      for (pid_t pid : all.live) ended = ended && ended_unreaped(pid);
    }
    if (ended || std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace tovra::platform
