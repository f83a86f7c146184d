#pragma once
// The application handle that every command and handler receives.
#include <filesystem>

#include "app/managed_state.h"
#include "app/shell.h"

namespace tovra {

struct App {
  ManagedState state;
  Shell* shell = nullptr;
};

}  // namespace tovra
