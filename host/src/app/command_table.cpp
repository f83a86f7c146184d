// Every native command the page can call: its name, whether it runs on the UI thread (Sync) or as
// a task of its own (Async), its arguments, and the function that does the work.
#include "app/dispatcher.h"
#include "app/explorer_answers.h"
#include "base/clock.h"
#include "app/launch_requests.h"
#include "assistant/ask_attach.h"
#include "assistant/ask_history.h"
#include "assistant/ask_once.h"
#include "assistant/ask_runs.h"
#include "assistant/ask_stream.h"
#include "assistant/claude_status.h"
#include "assistant/fix_file.h"
#include "assistant/rewrite.h"
#include "commands/clipboard_files.h"
#include "commands/comment_images.h"
#include "commands/documents.h"
#include "commands/file_ops.h"
#include "commands/feedback.h"
#include "commands/history.h"
#include "commands/sessions.h"
#include "commands/speech.h"
#include "commands/vfolder_store.h"
#include "commands/windows.h"
#include "commands/opening.h"
#include "commands/product.h"
#include "commands/product_sample.h"
#include "commands/recent.h"
#include "commands/saved_groups.h"
#include "platform/drives.h"
#include "platform/known_folders.h"

namespace tovra {
namespace {

using K = ArgKind;

OJson to_json(const TextRead& r) {
  return OJson{{"text", r.text}, {"truncated", r.truncated}, {"size", r.size}};
}

OJson to_json(const PathStat& s) {
  return OJson{{"exists", s.exists}, {"is_dir", s.is_dir}, {"size", s.size}, {"modified", s.modified}};
}

// Starts from an explicit array, so an empty history reaches the page as [] and not as null. Each
// element goes through the to_json overload for a single HistEntry.
OJson to_json(const std::vector<HistEntry>& entries) {
  OJson out = OJson::array();
  for (const auto& e : entries) out.push_back(to_json(e));
  return out;
}

// For commands that have nothing to report: success answers null and a failure carries the error's
// text. Since it returns Answer itself, a lambda whose only return is null_or(...) needs no
// written return type.
Answer null_or(const Status& s) {
  if (!s) return fail(s.error());
  return OJson(nullptr);
}

// For commands whose result is already an OJson. `r` is taken by value, so its content can be
// moved into the answer instead of copied.
Answer answer_or_fail(Result<OJson> r) {
  if (!r) return fail(r.error());
  return std::move(*r);
}

}  // namespace

// The table is built on the first call, and the language makes that initialization happen once
// even when several threads arrive together. Each entry gives the name, the mode, the argument
// specs and the body. A body that returns TextAnswer sits in a later slot, after a nullptr for the
// ordinary body and a flag. The two entries that read the call's raw bytes set that flag to true.
// The bodies capture nothing, so whatever they need comes from Args or CommandContext. A key and
// accessor used in a body must match the key and kind in its specs.
const std::vector<Command>& command_table() {
  static const std::vector<Command> table = {
      // Documents
      {"read_md", Mode::Async, {{"path", K::Path}},
       [](const Args& a, CommandContext&) -> Answer {
         // The usual shape of a body: run the operation, turn a failure into fail(...) with its
         // text, and read the result only after that test. fail(...) and OJson are different
         // types, so such a lambda has to state its return type.
         auto r = read_md(a.text("path"));
         if (!r) return fail(r.error());
         return OJson(*r);
       }},
      {"read_text_file", Mode::Async, {{"path", K::Path}, {"maxBytes", K::OptCount, kDefaultTextReadLimit}},
       [](const Args& a, CommandContext&) -> Answer {
         // count() also serves OptCount: when the page leaves out maxBytes, kDefaultTextReadLimit
         // arrives here, so the body has no missing case to handle.
         auto r = read_text_file(a.text("path"), a.count("maxBytes"));
         if (!r) return fail(r.error());
         return to_json(*r);
       }},
      {"stat_path", Mode::Async, {{"path", K::Path}},
       [](const Args& a, CommandContext&) -> Answer { return to_json(stat_path(a.text("path"))); }},
      {"save_md", Mode::Async, {{"path", K::Path}, {"content", K::Text}},
       [](const Args& a, CommandContext&) { return null_or(save_md(a.text("path"), a.text("content"))); }},
      {"save_task_toggle", Mode::Async, {{"path", K::Path}, {"base", K::Text}, {"content", K::Text}},
       [](const Args& a, CommandContext&) {
         // All three arguments are strings, so the compiler would not notice a swap: the order is
         // path, base, content.
         return null_or(save_task_toggle(a.text("path"), a.text("base"), a.text("content")));
       }},

      // Version history
      {"history_snapshot", Mode::Async, {{"path", K::Text}, {"origin", K::Text}},
       [](const Args& a, CommandContext&) -> Answer {
         // The result has two layers: a Result around a value that may itself be absent.
         auto r = history_snapshot(a.text("path"), a.text("origin"));
         if (!r) return fail(r.error());
         // The outer layer was tested above. Here the inner one decides: a missing entry is a
         // success that answers null, which the page can tell apart from a rejected call.
         return *r ? to_json(**r) : OJson(nullptr);
       }},
      {"history_list", Mode::Async, {{"path", K::Text}},
       [](const Args& a, CommandContext&) -> Answer {
         auto r = history_list(a.text("path"));
         if (!r) return fail(r.error());
         return to_json(*r);
       }},
      {"history_read", Mode::Async, {{"path", K::Text}, {"name", K::Text}},
       [](const Args& a, CommandContext&) -> Answer {
         // `name` picks one stored version of `path`. Both are strings, so their order matters.
         auto r = history_read(a.text("path"), a.text("name"));
         if (!r) return fail(r.error());
         return OJson(*r);
       }},
      {"history_clear", Mode::Async, {{"path", K::Text}},
       [](const Args& a, CommandContext&) { return null_or(history_clear(a.text("path"))); }},

      // Listing, file operations and search
      {"list_dir", Mode::Async, {{"path", K::Path}}, nullptr, false,
       [](const Args& a, CommandContext&) -> TextAnswer {
         // The body returns its answer as finished text instead of building an OJson first, which
         // is why the ordinary body before it is nullptr. list_dir_names and scan_files_meta work
         // the same way.
         auto r = list_dir(a.text("path"));
         if (!r) return fail(r.error());
         return list_dir_answer_text(*r);
       }},
      {"list_dir_names", Mode::Async, {{"path", K::Path}}, nullptr, false,
       [](const Args& a, CommandContext&) -> TextAnswer {
         auto r = list_dir_names(a.text("path"));
         if (!r) return fail(r.error());
         return list_dir_names_text(*r);
       }},
      {"list_drives", Mode::Async, {},
       [](const Args&, CommandContext&) -> Answer { return OJson(platform::list_drives()); }},
      {"list_files_recursive", Mode::Async, {{"root", K::Path}, {"max", K::OptCount, kDefaultRecursiveListMax}},
       [](const Args& a, CommandContext&) -> Answer {
         // `max` falls back to kDefaultRecursiveListMax when the page leaves it out.
         // scan_files_meta has a default of its own, so changing one does not change the other.
         auto r = list_files_recursive(a.text("root"), a.count("max"));
         if (!r) return fail(r.error());
         return to_json(*r);
       }},
      {"scan_files_meta", Mode::Async,
       {{"root", K::Path}, {"max", K::OptCount, kDefaultScanMax}, {"columns", K::OptBoolean}}, nullptr, false,
       [](const Args& a, CommandContext&) -> TextAnswer {
         // The scan is the same for both answer forms. `columns` only chooses how its result is
         // written below.
         auto r = scan_files_meta(a.text("root"), a.count("max"));
         if (!r) return fail(r.error());
         // A missing `columns` counts as false and gives the form on the next line, so a page that
         // never sends the flag keeps getting that one. The column form is also given a base
         // derived from the same root that was scanned, so the two must be taken from the same
         // argument.
         if (a.opt_boolean("columns").value_or(false)) return scan_columns_text(*r, walk_path_base(a.text("root")));
         return scan_answer_text(*r);
       }},
      {"save_vfolder_store", Mode::Async, {{"root", K::Path}, {"content", K::Text}},
       [](const Args& a, CommandContext&) {
         // Both arguments are strings: the root comes first, then the content to store.
         return null_or(save_vfolder_store(a.text("root"), a.text("content")));
       }},
      {"search_in_files", Mode::Async,
       {{"root", K::Path}, {"query", K::Text}, {"caseSensitive", K::Boolean}, {"mdOnly", K::Boolean}},
       [](const Args& a, CommandContext&) -> Answer {
         // Two booleans stand side by side, so a swap would compile: caseSensitive comes first,
         // then mdOnly. Both are of kind Boolean, not OptBoolean, and have no default here.
         auto r = search_in_files(a.text("root"), a.text("query"), a.boolean("caseSensitive"), a.boolean("mdOnly"));
         if (!r) return fail(r.error());
         return to_json(*r);
       }},

      {"copy_into", Mode::Async, {{"sources", K::TextList}, {"destDir", K::Text}, {"moveFiles", K::Boolean}},
       [](const Args& a, CommandContext&) -> Answer {
         // texts() reads a TextList here and a PathList in the assistant commands, since both are
         // lists of strings. moveFiles has no default, so the choice between copying and moving is
         // left to the caller.
         auto r = copy_into(a.texts("sources"), a.text("destDir"), a.boolean("moveFiles"));
         if (!r) return fail(r.error());
         return OJson(*r);
       }},
      {"duplicate_path", Mode::Async, {{"path", K::Text}},
       [](const Args& a, CommandContext&) -> Answer {
         // Takes only the source. The new path is chosen by duplicate_path and comes back in the
         // answer, so the page has to read it from there.
         auto r = duplicate_path(a.text("path"));
         if (!r) return fail(r.error());
         return OJson(*r);
       }},
      {"trash_path", Mode::Async, {{"path", K::Text}},
       [](const Args& a, CommandContext&) { return null_or(trash_path(platform::system_trash(), a.text("path"))); }},
      {"create_folder", Mode::Async, {{"path", K::Text}},
       [](const Args& a, CommandContext&) { return null_or(create_folder(a.text("path"))); }},
      {"create_markdown", Mode::Async, {{"path", K::Text}},
       [](const Args& a, CommandContext&) { return null_or(create_markdown(a.text("path"))); }},
      {"rename_path", Mode::Async, {{"from", K::Text}, {"to", K::Text}},
       [](const Args& a, CommandContext&) { return null_or(rename_path(a.text("from"), a.text("to"))); }},

      // File lists on the clipboard: tasks that wait for the UI thread's clipboard answer.
      {"clipboard_read_files", Mode::Async, {},
       [](const Args&, CommandContext& c) -> Answer {
         // There may be no shell, and a shell may have no clipboard. Both cases end as a null
         // pointer, so one test below covers them.
         auto* clipboard = c.app.shell ? c.app.shell->clipboard_files() : nullptr;
         // Reading without a clipboard is not an error: the page gets the same empty list as when
         // no files were copied.
         if (!clipboard) return OJson::array();
         return OJson(clipboard_read_files(*clipboard));
       }},
      {"clipboard_write_files", Mode::Async, {{"paths", K::TextList}},
       [](const Args& a, CommandContext& c) -> Answer {
         auto* clipboard = c.app.shell ? c.app.shell->clipboard_files() : nullptr;
         // Writing differs from reading: an empty success would let the page believe the files
         // were copied, so the call is rejected. The message is shown in Japanese and says that
         // the clipboard could not be opened because there is none.
         if (!clipboard) return fail("クリップボードを開けませんでした: クリップボードがありません");
         return null_or(clipboard_write_files(*clipboard, a.texts("paths")));
       }},

      // Comment images
      {"save_comment_image", Mode::Async, {},
       [](const Args&, CommandContext& c) -> Answer {
         // The specs are empty because the image comes as the call's raw body, not as named
         // arguments. `raw` is an optional and is handed over as it is, so the case without a body
         // is left to save_comment_image. The clock is passed as a function, to be called there.
         auto saved = save_comment_image(c.call.raw, now_millis);
         if (!saved) return fail(saved.error());
         return OJson(*saved);
       },
       true},

      // Assistant
      {"claude_available", Mode::Thread, {},
       [](const Args&, CommandContext&) -> Answer {
         // The answer on success is the version, not true. When it cannot be had, the call is
         // rejected with the reason, so the page has to handle a rejection to learn that.
         auto version = claude_available();
         if (!version) return fail(version.error());
         return OJson(*version);
       }},
      {"onboarding_status", Mode::Thread, {},
       [](const Args&, CommandContext&) -> Answer { return onboarding_status(); }},
      {"claude_ask_stream", Mode::Thread,
       {{"reqId", K::Text}, {"question", K::Text}, {"cwd", K::Path}, {"addDirs", K::PathList},
        {"resume", K::OptText}, {"effort", K::OptText}, {"onEvent", K::Channel}},
       [](const Args& a, CommandContext& c) -> Answer {
         // Filled by position, so the order here must follow the members of AskStreamRequest.
         // reqId, question and cwd are all strings and could be swapped unnoticed. The two
         // optional texts stay optional, so a missing value remains distinct from an empty one.
         AskStreamRequest request{a.text("reqId"), a.text("question"), a.text("cwd"), a.texts("addDirs"),
                                  a.opt_text("resume"), a.opt_text("effort")};
         // ask_runs is the state shared with claude_ask_cancel, which finds this run by its reqId.
         // The channel is passed as a reference; the shared pointer behind it lives until the call
         // returns. The final result is answered separately from what is sent on the channel.
         auto result = claude_ask_stream(c.app.state.ask_runs, request, *a.channel("onEvent"));
         if (!result) return fail(result.error());
         return to_json(*result);
       }},
      {"claude_fix_file", Mode::Thread, {{"path", K::Text}, {"prompt", K::Text}, {"effort", K::OptText}},
       [](const Args& a, CommandContext&) -> Answer {
         // Passes the clock itself, as save_comment_image does, and not a time read before the
         // work starts.
         auto fixed = claude_fix_file(a.text("path"), a.text("prompt"), a.opt_text("effort"), now_millis);
         if (!fixed) return fail(fixed.error());
         return OJson{{"text", fixed->text}, {"model", fixed->model}};
       }},
      {"claude_ask_cancel", Mode::Sync, {{"reqId", K::Text}},
       [](const Args& a, CommandContext& c) -> Answer {
         // Works on the same ask_runs as claude_ask_stream, so the page must send the reqId it
         // started the run with. The answer is the function's own result, not null, and there is
         // no failure path here.
         return OJson(claude_ask_cancel(c.app.state.ask_runs, a.text("reqId")));
       }},
      {"claude_ask", Mode::Thread,
       {{"question", K::Text}, {"cwd", K::Path}, {"addDirs", K::PathList}, {"resume", K::OptText},
        {"effort", K::OptText}},
       [](const Args& a, CommandContext&) -> Answer {
         // The same request as the streaming form without reqId and channel. It is not given
         // ask_runs, so claude_ask_cancel has no id by which to reach it, and the page hears
         // nothing until the whole result is ready. The braces follow the member order of the
         // request.
         auto result = claude_ask({a.text("question"), a.text("cwd"), a.texts("addDirs"), a.opt_text("resume"),
                                   a.opt_text("effort")});
         if (!result) return fail(result.error());
         return to_json(*result);
       }},
      {"claude_rewrite", Mode::Thread, {{"prompt", K::Text}, {"model", K::OptText}},
       [](const Args& a, CommandContext&) -> Answer {
         // A missing model is passed on as absent, so the choice of a default is left to
         // claude_rewrite.
         auto result = claude_rewrite(a.text("prompt"), a.opt_text("model"));
         if (!result) return fail(result.error());
         return to_json(*result);
       }},

      // Reading aloud
      {"speech_voices", Mode::Async, {}, [](const Args&, CommandContext&) -> Answer { return speech_voices_json(); }},
      {"speech_prepare", Mode::Thread, {{"voice", K::OptText}},
       [](const Args& a, CommandContext&) -> Answer { return speech_prepare(a.opt_text("voice").value_or("")); }},
      {"speech_speak", Mode::Thread,
       {{"text", K::Text}, {"voice", K::OptText}, {"rate", K::OptNumber}, {"onEvent", K::Channel}},
       [](const Args& a, CommandContext& c) -> Answer {
         // Missing values are settled here: the voice becomes an empty string and the rate becomes
         // 1. A page that sends only `text` and `onEvent` therefore gives {text, "", 1}.
         // speech_prepare uses the same empty string for a missing voice.
         SpeakRequest request{a.text("text"), a.opt_text("voice").value_or(""), a.opt_number("rate").value_or(1)};
         // Speech is tied to the calling window's label, which the call supplies and the page does
         // not send as an argument. The pause, resume and cancel commands pass the same label.
         return speech_speak(c.app, c.call.window_label, request, *a.channel("onEvent"));
       }},
      {"speech_pause", Mode::Sync, {},
       [](const Args&, CommandContext& c) -> Answer {
         // Pause, resume and cancel take no arguments: the window label alone says which speech is
         // meant, and the three differ only in the SpeechControl value.
         return OJson(speech_control(c.app, c.call.window_label, SpeechControl::Pause));
       }},
      {"speech_resume", Mode::Sync, {},
       [](const Args&, CommandContext& c) -> Answer {
         return OJson(speech_control(c.app, c.call.window_label, SpeechControl::Resume));
       }},
      {"speech_cancel", Mode::Sync, {},
       [](const Args&, CommandContext& c) -> Answer {
         return OJson(speech_control(c.app, c.call.window_label, SpeechControl::Cancel));
       }},
      // Assistant conversations and their attachments
      {"ask_attach_save", Mode::Async, {},
       [](const Args&, CommandContext& c) -> Answer {
         // Takes its bytes from the raw body like save_comment_image, but the time is read here
         // and passed as a number, and the data root is passed in as well.
         auto path = ask_attach_save(c.call.raw, platform::local_data_root(), now_millis());
         if (!path) return fail(path.error());
         return OJson(*path);
       },
       true},
      // Reading and merging a history of megabytes runs off the UI thread; the lock still takes
      // the writes of all windows one at a time.
      {"ask_history_load", Mode::Async, {},
       [](const Args&, CommandContext&) -> Answer { return OJson(ask_history_load()); }},
      {"ask_history_stamp", Mode::Sync, {},
       [](const Args&, CommandContext&) -> Answer { return OJson(ask_history_stamp()); }},
      {"ask_history_apply", Mode::Async,
       {{"upserts", K::JsonList}, {"deletes", K::TextList}, {"max", K::Count}},
       [](const Args& a, CommandContext& c) -> Answer {
         AskHistoryChanges changes;
         // emplace_back constructs each element from the OJson directly, so the two types need not
         // be the same.
         for (const OJson& upsert : a.json_list("upserts")) changes.upserts.emplace_back(upsert);
         changes.deletes = a.texts("deletes");
         // `max` is a plain Count, unlike the OptCount of the listing commands, so no default
         // stands behind it in this table.
         changes.max = a.count("max");
         // The lock lives in the app state, so calls from different windows share the same one. A
         // lock made inside this body would keep nobody out.
         auto saved = ask_history_apply(c.app.state.ask_history_lock, changes);
         if (!saved) return fail(saved.error());
         // The answer is built from the saved result together with the changes that were asked
         // for, so `changes` must still be intact here and must not be moved into the call above.
         return OJson(ask_history_save_answer(*saved, changes));
       }},

      // Feedback
      {"append_feedback", Mode::Sync, {{"text", K::Text}},
       [](const Args& a, CommandContext&) -> Answer {
         // Answers with the path that append_feedback returns, so the page can tell where the text
         // went.
         auto path = append_feedback(a.text("text"));
         if (!path) return fail(path.error());
         return OJson(*path);
       }},

      // Help and product information
      {"product_info", Mode::Sync, {},
       [](const Args&, CommandContext&) -> Answer {
         auto info = product_info();
         if (!info) return fail(info.error());
         return *info;
       }},
      {"product_sample", Mode::Sync, {},
       [](const Args&, CommandContext&) -> Answer {
         auto path = product_sample();
         if (!path) return fail(path.error());
         return OJson(*path);
       }},
      {"product_open_link", Mode::Sync, {{"kind", K::Text}},
       [](const Args& a, CommandContext&) {
         // The page sends a kind and not an address, so which link is opened is decided in
         // product_open_link. open_url, in contrast, passes on the page's own text.
         return null_or(product_open_link(platform::system_opening(), a.text("kind")));
       }},

      // Opening
      {"open_in_explorer", Mode::Async, {{"path", K::Path}},
       [](const Args& a, CommandContext&) { return null_or(open_in_explorer(platform::system_opening(), a.text("path"))); }},
      {"open_external", Mode::Async, {{"path", K::Path}},
       [](const Args& a, CommandContext&) { return null_or(open_external(platform::system_opening(), a.text("path"))); }},
      {"open_url", Mode::Sync, {{"url", K::Text}},
       [](const Args& a, CommandContext&) { return null_or(open_url(platform::system_opening(), a.text("url"))); }},

      // Windows and launch
      {"get_launch_file", Mode::Sync, {},
       [](const Args&, CommandContext& c) -> Answer {
         // No launch file is a normal outcome and answers null, not an error.
         auto f = take_launch_file(c.app.state);
         return f ? OJson(*f) : OJson(nullptr);
       }},
      {"take_open_requests", Mode::Sync, {},
       [](const Args&, CommandContext& c) -> Answer { return OJson(take_open_requests(c.app.state, c.call.window_label)); }},
      {"open_new_window", Mode::Async, {{"path", K::Path}},
       [](const Args& a, CommandContext& c) { return null_or(open_new_window(c.app, a.text("path"))); }},
      {"open_secondary_window", Mode::Async,
       {{"payload", K::OptJson}, {"x", K::OptNumber}, {"y", K::OptNumber}, {"width", K::OptNumber},
        {"height", K::OptNumber}},
       [](const Args& a, CommandContext& c) -> Answer {
         // All four numbers are optional and stay so: a missing x reaches the window code as
         // absent, not as 0, which would be a real position. They have the same type, so the order
         // x, y, width, height must be kept.
         const WindowPlacement at{a.opt_number("x"), a.opt_number("y"), a.opt_number("width"), a.opt_number("height")};
         // OJson is the type the bridge parses into, and Json(...) converts it for functions that
         // take the other type. The session, closed-window and saved-group commands do the same. A
         // missing payload arrives as null, because its kind is OptJson.
         auto label = open_secondary_window(c.app, Json(a.json("payload")), at);
         if (!label) return fail(label.error());
         return OJson(*label);
       }},
      {"take_window_init", Mode::Sync, {},
       [](const Args&, CommandContext& c) -> Answer { return OJson(take_window_init(c.app, c.call.window_label)); }},
      {"list_windows", Mode::Sync, {},
       [](const Args&, CommandContext& c) -> Answer { return list_windows(c.app); }},
      // Async: the sender waits until the receiving page has taken the tabs.
      {"send_tab_to_window", Mode::Async, {{"label", K::Text}, {"payload", K::AnyJson}},
       [](const Args& a, CommandContext& c) {
         // Two labels follow each other: first the sender, taken from the call, then the receiver,
         // named by the page. Both are strings, so swapping them would compile and reverse the
         // direction.
         return null_or(send_tab_to_window(c.app, c.call.window_label, a.text("label"), a.json("payload")));
       }},
      {"drop_tab_at_cursor", Mode::Async, {{"payload", K::AnyJson}},
       [](const Args& a, CommandContext& c) -> Answer {
         // Unlike send_tab_to_window, the page names no receiver: only the sender's label and the
         // payload are passed, and the outcome tells the page what came of the drop.
         auto outcome = drop_tab_at_cursor(c.app, c.call.window_label, a.json("payload"));
         if (!outcome) return fail(outcome.error());
         return to_json(*outcome);
       }},
      {"take_adopt_tabs", Mode::Sync, {},
       [](const Args&, CommandContext& c) -> Answer { return take_adopt_tabs(c.app, c.call.window_label); }},
      {"ack_adopt_tab", Mode::Sync, {{"id", K::Count}},
       [](const Args& a, CommandContext& c) -> Answer {
         // The caller's label goes along with the id, so the acknowledgement says which window
         // took the tabs as well as which transfer is meant.
         return OJson(ack_adopt_tab(c.app, c.call.window_label, a.count("id")));
       }},
      {"session_update", Mode::Sync, {{"data", K::AnyJson}},
       [](const Args& a, CommandContext& c) {
         // The label comes from the call, so a page can update only under its own window's label.
         // session_remove differs: it takes the label as an argument, so it can name another
         // window.
         return null_or(session_update(c.app, c.call.window_label, Json(a.json("data"))));
       }},
      {"session_remove", Mode::Sync, {{"label", K::Text}},
       [](const Args& a, CommandContext& c) { return null_or(session_remove(c.app, a.text("label"))); }},
      {"session_load", Mode::Sync, {},
       [](const Args&, CommandContext&) -> Answer { return OJson(session_load()); }},
      // Recent files, closed tabs and closed windows
      {"recent_load", Mode::Async, {},
       [](const Args&, CommandContext& c) -> Answer { return OJson::parse(recent_load(c.app).dump()); }},
      {"recent_add_open", Mode::Async, {{"path", K::Text}},
       [](const Args& a, CommandContext& c) { return null_or(recent_add_open(c.app, a.text("path"))); }},
      {"recent_add_closed_tab", Mode::Async, {{"path", K::Text}},
       [](const Args& a, CommandContext& c) { return null_or(recent_add_closed_tab(c.app, a.text("path"))); }},
      {"recent_remove_closed_tab", Mode::Async, {{"path", K::Text}},
       [](const Args& a, CommandContext& c) { return null_or(recent_remove_closed_tab(c.app, a.text("path"))); }},
      {"recent_add_closed_window", Mode::Async, {{"snapshot", K::AnyJson}},
       [](const Args& a, CommandContext& c) {
         // The snapshot is the page's, but the label is again the call's own, so the page does not
         // have to send it.
         return null_or(store_closed_window(c.app, c.call.window_label, Json(a.json("snapshot"))));
       }},
      {"recent_remove_closed_window", Mode::Async, {{"id", K::Text}},
       [](const Args& a, CommandContext& c) { return null_or(recent_remove_closed_window(c.app, a.text("id"))); }},
      {"recent_clear", Mode::Async, {{"kind", K::Text}},
       [](const Args& a, CommandContext& c) { return null_or(recent_clear(c.app, a.text("kind"))); }},
      // Saved tab groups
      {"saved_groups_load", Mode::Sync, {},
       [](const Args&, CommandContext& c) -> Answer { return answer_or_fail(saved_groups_load(c.app)); }},
      {"saved_groups_upsert", Mode::Sync, {{"group", K::AnyJson}},
       [](const Args& a, CommandContext& c) -> Answer {
         // Answers with the value that saved_groups_upsert returns, not with null, as the load and
         // remove commands also do. The page can use that answer without a separate load.
         return answer_or_fail(saved_groups_upsert(c.app, Json(a.json("group"))));
       }},
      {"saved_groups_remove", Mode::Sync, {{"id", K::Text}},
       [](const Args& a, CommandContext& c) -> Answer { return answer_or_fail(saved_groups_remove(c.app, a.text("id"))); }},
  };
  // The reference stays valid after the return because the table is static, so callers may keep
  // pointers to its entries while the program runs.
  return table;
}

}  // namespace tovra
