#pragma once
// Selects a command by its exact name and runs it on the UI thread or as an async task.
#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/args.h"
#include "app/call.h"
#include "base/result.h"

namespace tovra {

using Answer = Result<OJson>;
// An answer written as JSON text by the command itself, for answers too large to build as a value.
using TextAnswer = Result<std::string>;

struct CommandContext {
  App& app;
  const Call& call;  // the calling window's label, the raw body and headers
};

// Sync: on the UI thread. Async: a task of the shared pool. Thread: a thread of its own, for runs of
// the claude tool, so long runs never starve file reads and saves.
enum class Mode { Sync, Async, Thread };

struct Command {
  const char* name;
  Mode mode;
  std::vector<ArgSpec> args;
  std::function<Answer(const Args&, CommandContext&)> body;
  bool raw = false;  // takes the raw-byte body instead of named arguments
  // Instead of body: the answer as JSON text.
  std::function<TextAnswer(const Args&, CommandContext&)> text_body = nullptr;
};

// Every command the page can call (command_table.cpp).
const std::vector<Command>& command_table();

// Handles one call; false when no command has that name (the bridge then refuses the call).
bool invoke_dispatcher(App& app, Call call);

}  // namespace tovra
