/*
 * Finds the keeper executable that child processes are started through: a path set by the program
 * wins, otherwise the folder of the running executable decides.
 */
#include <filesystem>
#include <mutex>
#include <unistd.h>

#include "platform/job_keeper.h"
#include "platform/process.h"

#ifndef TOVRA2_JOB_LIBEXEC
#define TOVRA2_JOB_LIBEXEC "../libexec/tovra2"
#endif

namespace tovra::platform {
namespace {

constexpr const char* kKeeperName = "tovra2-job";

std::mutex& chosen_lock() {
  static std::mutex lock;
  return lock;
}
std::string& chosen() {
  static std::string program;
  return program;
}

}  // namespace

// An empty text clears the choice, so the search below applies again.
void use_job_keeper(std::string program) {
  std::lock_guard<std::mutex> hold(chosen_lock());
  chosen() = std::move(program);
}

std::string job_keeper_program() {
  {
    std::lock_guard<std::mutex> hold(chosen_lock());
    if (!chosen().empty()) return chosen();
  }
  namespace fs = std::filesystem;
  std::error_code ec;
  // The link names the real file, so starting the program through a symlink still finds its
  // neighbours.
  const fs::path folder = fs::read_symlink("/proc/self/exe", ec).parent_path();
  // Never a relative name: that would start whatever the working folder holds under it.
  if (ec || !folder.is_absolute()) return {};
  const fs::path beside = folder / kKeeperName;
  // With the executable in /usr/bin and the default define, the second candidate is
  // /usr/libexec/tovra2/tovra2-job.
  for (const fs::path& candidate : {beside, (folder / TOVRA2_JOB_LIBEXEC / kKeeperName).lexically_normal()}) {
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return beside.string();
}

}  // namespace tovra::platform
