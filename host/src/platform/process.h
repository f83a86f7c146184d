#pragma once
// Child processes started with an argument vector (never through a shell) in a process group of
// their own, so that stopping one stops everything it started.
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

  // The child's process id, which is also the id of its process group.
  pid_t id() const { return pid_; }

  // Writes all bytes to standard input. A closed reader gives EPIPE, never the signal.
  int write_input(std::string_view bytes);
  void close_input();
  // Reads up to size bytes: the count, 0 at the end, or -errno. Each stream belongs to one thread.
  long read_output(char* buffer, std::size_t size);
  long read_error(char* buffer, std::size_t size);
  void close_output();
  void close_error();

  // Blocks until the child has ended and gives its exit code (128 + signal when a signal ended
  // it). The child stays unreaped, so its id cannot be reused while someone may still signal it.
  int wait_exit(int& exit_code);
  // The same without blocking: nullopt while it runs.
  std::optional<int> exit_code_if_ended(int& error);
  // Ends the whole process group at once (SIGKILL), grandchildren included.
  void kill_tree();
  // Releases the ended child's process id; blocks until it has ended.
  void reap();

 private:
  ChildProcess() = default;
  pid_t pid_ = -1;
  bool reaped_ = false;
  bool ended_ = false;
  int in_ = -1, out_ = -1, err_ = -1;
};

// Sends SIGKILL to a whole process group; the outcome is ignored (it may have ended already).
void kill_process_group(pid_t group);

}  // namespace tovra::platform
