#pragma once
// One run of the `claude` tool: started by the absolute path found on PATH, with an argument
// vector, in a job of its own (platform/process.h). Its input is written on a thread of its own and its error
// output is drained on another, so a tool that prints much before reading its input, or fills one
// pipe while the other is read, cannot stall either side.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "base/result.h"
#include "platform/process.h"

namespace tovra {

struct DrainedBytes {
  std::string bytes;  // what was read before the end or the error
  int error = 0;      // the read error, 0 at a clean end
};

class ToolRun {
 public:
  // Fails with the launch message and the system's error detail.
  static Result<std::unique_ptr<ToolRun>> start(const std::vector<std::string>& args, const std::string& cwd);
  // A run given up on the way (an exception) stops the tool before its threads are joined.
  ~ToolRun();

  pid_t id() const { return child_->id(); }
  // Starts writing input (then closing standard input) and draining the error output. A failed
  // write ends the tool's job, so that reading its output comes to an end.
  void begin_io(std::string input);
  // Reads standard output to its end: each line without "\n" or "\r\n". Stops early when on_line
  // answers false, and then closes the pipe. The read error, or 0.
  int for_each_output_line(const std::function<bool(std::string_view)>& on_line);
  // Reads standard output whole.
  DrainedBytes read_all_output();

  // Waits for the tool to end without releasing its process id (see ChildProcess::wait_exit).
  int wait_exit(int& exit_code) { return child_->wait_exit(exit_code); }
  // Waits for the input thread: the write error, or 0.
  int input_error();
  // Waits for the error-output thread.
  DrainedBytes error_output();
  void kill_tree() { child_->kill_tree(); }
  // Joins the threads and releases the ended tool's process id.
  void reap();

 private:
  explicit ToolRun(std::unique_ptr<platform::ChildProcess> child) : child_(std::move(child)) {}
  std::unique_ptr<platform::ChildProcess> child_;
  std::thread writer_, error_reader_;
  int input_error_ = 0;
  DrainedBytes error_output_;
  bool finished_ = false;
};

}  // namespace tovra
