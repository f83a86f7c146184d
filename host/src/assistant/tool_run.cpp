/*
 * Starts the tool as a child process and moves its three streams without one holding up another.
 * begin_io gives input and error output a thread each, while the caller's thread reads standard
 * output by lines or whole. The input error and the drained error bytes are plain members without
 * a lock, so their getters join the thread that sets them first. reap comes last and marks the run
 * finished, which keeps the destructor from killing it.
 */
#include "assistant/tool_run.h"

#include <cerrno>

#include "assistant/claude_locator.h"
#include "assistant/claude_messages.h"
#include "store/os_error.h"

namespace tovra {
namespace {

constexpr std::size_t kReadBuffer = 8192;

// A thread never started or already joined is skipped, so the getters, reap and the destructor can
// each call this in turn.
void join(std::thread& t) {
  if (t.joinable()) t.join();
}

}  // namespace

Result<std::unique_ptr<ToolRun>> ToolRun::start(const std::vector<std::string>& args, const std::string& cwd) {
  auto program = find_claude_on_path();
  // A tool not found on PATH is reported like a failed launch, with the system's "no such file"
  // text.
  if (!program) return fail(kLaunchFailedPrefix + os_error_text(ENOENT));
  platform::SpawnSpec spec;
  spec.program = *program;
  spec.args = args;
  spec.cwd = cwd;
  int error = 0;
  auto child = platform::ChildProcess::spawn(spec, error);
  if (!child) return fail(kLaunchFailedPrefix + os_error_text(error));
  return std::unique_ptr<ToolRun>(new ToolRun(std::move(child)));
}

ToolRun::~ToolRun() {
  // Without the kill, a tool still running could keep both threads blocked on its pipes, and the
  // joins would not return.
  if (!finished_) child_->kill_tree();
  join(writer_);
  join(error_reader_);
}

void ToolRun::begin_io(std::string input) {
  platform::ChildProcess& child = *child_;
  writer_ = std::thread([this, &child, input = std::move(input)] {
    input_error_ = child.write_input(input);
    child.close_input();
    if (input_error_) child.kill_tree();
  });
  error_reader_ = std::thread([this, &child] {
    char buffer[kReadBuffer];
    for (;;) {
      const long n = child.read_error(buffer, sizeof buffer);
      if (n == 0) break;
      // A negative count is the negated error number; the bytes read before it are kept.
      if (n < 0) {
        error_output_.error = static_cast<int>(-n);
        break;
      }
      error_output_.bytes.append(buffer, static_cast<std::size_t>(n));
    }
    child.close_error();
  });
}

int ToolRun::for_each_output_line(const std::function<bool(std::string_view)>& on_line) {
  char buffer[kReadBuffer];
  std::string pending;
  int error = 0;
  bool going = true;
  while (going) {
    const long n = child_->read_output(buffer, sizeof buffer);
    if (n < 0) error = static_cast<int>(-n);
    if (n <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t start = 0;
    // A line may span several reads: from "a\r\nb" the line "a" is handed over and "b" stays
    // pending until its newline or the end arrives.
    for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n', start)) {
      std::string_view line(pending.data() + start, nl - start);
      if (line.ends_with('\r')) line.remove_suffix(1);
      start = nl + 1;
      if (!on_line(line)) {
        going = false;
        break;
      }
    }
    pending.erase(0, start);
  }
  // A last line without a newline still counts, but not after a read error, when it may be cut
  // short, nor once on_line has asked to stop.
  if (going && error == 0 && !pending.empty()) on_line(pending);
  child_->close_output();
  return error;
}

DrainedBytes ToolRun::read_all_output() {
  DrainedBytes out;
  char buffer[kReadBuffer];
  for (;;) {
    const long n = child_->read_output(buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      out.error = static_cast<int>(-n);
      break;
    }
    out.bytes.append(buffer, static_cast<std::size_t>(n));
  }
  child_->close_output();
  return out;
}

int ToolRun::input_error() {
  join(writer_);
  return input_error_;
}

DrainedBytes ToolRun::error_output() {
  join(error_reader_);
  return error_output_;
}

void ToolRun::reap() {
  join(writer_);
  join(error_reader_);
  child_->reap();
  finished_ = true;
}

}  // namespace tovra
