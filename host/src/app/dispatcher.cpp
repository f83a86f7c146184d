/*
 * Looks a called command up by name, checks that the call's body is of the kind it takes, reads
 * its arguments and passes its answer or error to the call's responder. The returned bool only
 * tells whether the name was known; a wrong body, bad arguments or a command's exception go
 * through the responder. Sync commands finish before invoke_dispatcher returns, the others after
 * the call has moved into shared ownership.
 */
#include "app/dispatcher.h"

#include <memory>
#include <thread>
#include <unordered_map>

#include "app/text_responder.h"

namespace tovra {
namespace {

const Command* find_command(const std::string& name) {
  // Built once, on first use. It points into the vector command_table() refers to, so that vector
  // must stay unchanged; for a repeated name emplace keeps the first entry.
  static const auto index = [] {
    std::unordered_map<std::string, const Command*> map;
    for (const auto& c : command_table()) map.emplace(c.name, &c);
    return map;
  }();
  auto it = index.find(name);
  return it == index.end() ? nullptr : it->second;
}

void run_command(App& app, const Command& cmd, const Call& call) {
  if (cmd.raw != call.raw.has_value()) {
    call.responder->reject(std::string("command `") + cmd.name +
                           (cmd.raw ? "` takes a raw body, not named arguments" : "` takes named arguments, not a raw body"));
    return;
  }
  Result<Args> args = take_args(cmd.name, cmd.args, call);
  if (!args) {
    call.responder->reject(args.error());
    return;
  }
  CommandContext ctx{app, call};
  // No command's failure may end the process.
  const auto internal_error = [&](const std::exception& e) {
    return std::string("internal error in `") + cmd.name + "`: " + e.what();
  };
  if (cmd.text_body) {
    TextAnswer text = [&]() -> TextAnswer {
      try {
        return cmd.text_body(*args, ctx);
      } catch (const std::exception& e) {
        return fail(internal_error(e));
      }
    }();
    if (!text) {
      call.responder->reject(text.error());
    } else if (auto* direct = dynamic_cast<TextResponder*>(call.responder.get())) {
      direct->resolve_text(std::move(text.value()));
    } else {
      // Parsing throws on malformed text, so it needs a try of its own, outside the one around the
      // command.
      try {
        call.responder->resolve(OJson::parse(text.value()));
      } catch (const std::exception& e) {
        call.responder->reject(internal_error(e));
      }
    }
    return;
  }
  Answer answer = [&]() -> Answer {
    try {
      return cmd.body(*args, ctx);
    } catch (const std::exception& e) {
      return fail(internal_error(e));
    }
  }();
  if (answer) call.responder->resolve(answer.value());
  else call.responder->reject(answer.error());
}

}  // namespace

bool invoke_dispatcher(App& app, Call call) {
  const Command* cmd = find_command(call.command);
  if (!cmd) return false;
  if (cmd->mode == Mode::Sync) {
    run_command(app, *cmd, call);
    return true;
  }
  // The task may outlive this function, so it shares the call; app is held by reference and must
  // outlive the task.
  auto owned = std::make_shared<Call>(std::move(call));
  auto task = [&app, cmd, owned] { run_command(app, *cmd, *owned); };
  if (cmd->mode == Mode::Thread) std::thread(task).detach();
  else app.shell->spawn_task(task);
  return true;
}

}  // namespace tovra
