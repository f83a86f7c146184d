#pragma once
// Child processes started with an argument vector (never through a shell), each in a job of its own:
// a keeper process that starts the child and becomes the reaper of everything the child starts, so
// that the job's processes stay its descendants whatever group or session they move to. A job ends
// when its child ends, when it is asked to, and when the host ends in any way (its end of the
// keeper's socket closes); ending it ends every process left in it.
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace tovra::platform {

enum class Stdio { Null, Pipe };

struct SpawnSpec {
  std::string program;             // an absolute path; never looked up on PATH
  std::vector<std::string> args;   // the arguments after the program name
  std::string cwd;                 // empty: the caller's working folder
  Stdio in = Stdio::Pipe;
  Stdio out = Stdio::Pipe;
  Stdio err = Stdio::Pipe;
};

// Error numbers are the system's (errno); 0 means success.
class ChildProcess {
 public:
  // The started child, or nothing with error set.
  static std::unique_ptr<ChildProcess> spawn(const SpawnSpec& spec, int& error);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // A child still running is stopped with its group; a child not yet reaped is reaped.
  ~ChildProcess();

  // The job's id: the keeper's process id, reserved for this job until it is reaped.
  pid_t id() const { return pid_; }

  // Writes all bytes to standard input. A closed reader gives EPIPE, never the signal.
  int write_input(std::string_view bytes);
  void close_input();
  // Reads up to size bytes: the count, 0 at the end, or -errno. Each stream belongs to one thread.
  long read_output(char* buffer, std::size_t size);
  long read_error(char* buffer, std::size_t size);
  void close_output();
  void close_error();

  // Blocks until the job has ended (the child and all it started) and gives the child's exit code
  // (128 + signal when a signal ended it). The job stays unreaped, so its id cannot be reused while
  // someone may still signal it.
  int wait_exit(int& exit_code);
  // The same without blocking: nullopt while it runs.
  std::optional<int> exit_code_if_ended(int& error);
  // Asks the job to end and returns at once: every process in it gets SIGTERM, and SIGKILL after
  // a short grace.
  void kill_tree();
  // Releases the ended job's id; blocks until it has ended.
  void reap();

 private:
  ChildProcess() = default;
  pid_t pid_ = -1;
  bool reaped_ = false;
  bool ended_ = false;
  int in_ = -1, out_ = -1, err_ = -1;
  int job_ = -1;  // the host's end of the keeper's socket
};

// Asks the job with this id to end (see kill_tree). Only for the id of a job not yet reaped; the
// outcome is ignored (it may be ending already).
void end_job(pid_t job);

// For the program's exit: asks every job to end, refuses new ones, and waits until all have ended
// or the limit has passed (then they still end on their own once the host has gone).
void end_all_jobs(std::chrono::milliseconds limit);

// The keeper program, when it is not the one found beside the executable (tests).
void use_job_keeper(std::string program);

}  // namespace tovra::platform
