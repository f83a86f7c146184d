#pragma once
// The shell's configuration, built once at start-up: the first window and the page's policy.
#include <string>
#include <utility>
#include <vector>

#include "app/shell.h"

namespace tovra {

struct CspDirective {
  std::string name;
  std::vector<std::string> sources;  // "LOCAL_FILES" stands for the local-file server's origin
};

struct AppConfig {
  std::vector<WindowSettings> windows;  // created when the event loop is ready
  std::vector<CspDirective> csp;
};

AppConfig build_app_config();

// The policy header text, with the local-file origin filled in.
std::string content_security_policy(const AppConfig& config, const std::string& local_file_origin);

// Builds the configuration on a thread with an 8 MiB stack; nothing when that thread fails.
std::optional<AppConfig> build_app_config_on_thread();

}  // namespace tovra
