/*
 * Builds the start-up configuration, one window labelled "main" and the page's policy as a list of
 * directives, and turns that list into header text. The local-file server's origin stays a
 * placeholder in the list until content_security_policy replaces it, so the configuration can be
 * built before the origin is known.
 */
#include "app/app_config.h"

#include <pthread.h>

#include <optional>

namespace tovra {
namespace {

constexpr const char* kLocalFiles = "LOCAL_FILES";
constexpr std::size_t kConfigThreadStack = 8 * 1024 * 1024;

}  // namespace

AppConfig build_app_config() {
  AppConfig config;
  WindowSettings main;
  main.label = "main";
  config.windows.push_back(main);
  // The page's own bridge is a message handler, not a URL, so connections need only the page and
  // the local-file server.
  config.csp = {
      {"base-uri", {"'self'", kLocalFiles}},
      {"connect-src", {"'self'", kLocalFiles}},
      {"default-src", {"'self'"}},
      {"font-src", {"'self'", kLocalFiles, "data:"}},
      {"form-action", {"'none'"}},
      {"frame-ancestors", {"'self'"}},
      {"frame-src", {"'self'", kLocalFiles}},
      {"img-src", {"'self'", kLocalFiles, "data:", "blob:"}},
      {"media-src", {"'self'", kLocalFiles, "blob:"}},
      {"object-src", {"'none'"}},
      {"script-src", {"'self'"}},
      {"style-src", {"'unsafe-inline'", "'self'", kLocalFiles}},
      {"worker-src", {"'self'", "blob:"}},
  };
  return config;
}

// Joins directives with "; " and sources with spaces, as in "object-src 'none'; script-src
// 'self'". Only a source equal to the whole placeholder is replaced.
std::string content_security_policy(const AppConfig& config, const std::string& local_file_origin) {
  std::string out;
  for (const auto& d : config.csp) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const auto& s : d.sources) out += " " + (s == kLocalFiles ? local_file_origin : s);
  }
  return out;
}

std::optional<AppConfig> build_app_config_on_thread() {
  struct Job {
    std::optional<AppConfig> result;
  } job;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return std::nullopt;
  pthread_attr_setstacksize(&attr, kConfigThreadStack);
  pthread_t thread;
  // An exception must not leave a thread's start function, as that would end the program; it
  // becomes an empty result instead.
  auto body = [](void* p) -> void* {
    auto* j = static_cast<Job*>(p);
    try {
      j->result = build_app_config();
    } catch (...) {
      j->result.reset();
    }
    return nullptr;
  };
  const int started = pthread_create(&thread, &attr, body, &job);
  pthread_attr_destroy(&attr);
  if (started != 0) return std::nullopt;
  // The thread writes into `job` on this stack frame, so the join must come before the result is
  // read or the function returns.
  pthread_join(thread, nullptr);
  return job.result;
}

}  // namespace tovra
