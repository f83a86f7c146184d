// The explorer's tree walks and search against the command-line tools that do the same job, on
// a generated tree of 30,000 files. Prints each pair's times and the ratio ours / theirs.
//
//   explorer_bench WORKDIR   (the tree is made in WORKDIR/tree once and reused)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/explorer_answers.h"
#include "commands/listing.h"
#include "commands/search.h"

// Times tovra's listing and search functions in-process and the matching tools as child processes,
// and brings both to the same Timed record so that they can be divided. main generates the tree
// unless a marker says it is complete, then passes each pair through median_of and report.
// run_tool counts output lines and run_ours takes a count from its callback, so the printed counts
// show whether both sides did similar work. Every later measurement reads the same tree, and going
// over a target changes only the printed word, not the exit status.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Changing this does not alter a tree that is already marked complete; delete WORKDIR/tree to have
// it generated again.
constexpr int kFiles = 30'000;
constexpr const char* kNeedle = "Kestrel";
// Passed to all three tools as exclusions, so that they leave out the same folders.
constexpr const char* kSkipped[] = {"node_modules", "target", "__pycache__", "dist", "build"};
constexpr const char* kTextExtensions[] = {
    "md", "markdown", "txt", "text", "log", "csv", "tsv", "json", "yaml", "yml", "toml", "ini", "cfg",
    "conf", "xml", "html", "htm", "css", "js", "mjs", "cjs", "ts", "tsx", "jsx", "py", "rs", "go", "java",
    "c", "h", "cpp", "hpp", "cs", "rb", "sh", "bat", "ps1", "sql"};

// ---- the tree

const std::vector<std::string> kWords = {
    "the", "document", "section", "update", "review", "Project", "meeting", "notes", "draft", "final",
    "version", "change", "table", "figure", "result", "method", "data", "value", "Summary", "list",
    "item", "task", "TODO", "done", "open", "issue", "link", "image", "code", "block", "comment",
    "author", "date", "time", "schedule", "Budget", "report", "chapter", "index", "search", "file",
    "folder", "window", "plan", "Plan", "PLAN", "market", "design", "layout", "style", "format",
    "export", "import", "build", "release", "test", "check", "error", "warning", "info", "a", "of",
    "to", "and", "in", "is", "for", "on", "with", "as", "by", "at", "from", "this", "that", "be"};
const std::vector<std::string> kJapanese = {"会議", "資料", "予定", "確認", "更新", "変更", "報告",
                                            "計画", "設計", "検索", "ファイル", "フォルダ", "です", "ます"};

class TreeMaker {
 public:
  // The fixed seed lets one build generate the same tree each time. All random choices share this
  // generator, so one extra draw shifts everything made after it.
  explicit TreeMaker(fs::path root) : root_(std::move(root)), rng_(20261216) {}

  // The root and 5 + 25 + 125 + 625 subfolders give 781 places, or about 38 files in each. The
  // folder list is complete before any file is placed, so the skipped folders added afterwards
  // receive none of the counted files.
  void make() {
    std::vector<fs::path> folders{root_};
    add_folders(root_, 0, folders);
    for (int i = 0; i < kFiles; ++i) {
      const fs::path& folder = folders[pick(folders.size())];
      write_file(folder / ("f" + std::to_string(i)), false);
    }
    // Walks must not enter these; files in them carry the needle as well.
    for (int i = 0; i < 1000; ++i) write_file(root_ / "node_modules" / ("pkg" + std::to_string(i % 50)) / ("m" + std::to_string(i)), true);
    // .git is not in kSkipped: fd and rg pass over hidden names by default, and the find command
    // prunes them by pattern.
    for (int i = 0; i < 300; ++i) write_file(root_ / ".git" / "objects" / ("o" + std::to_string(i)), true);
    // Only build is skipped here; docs itself is an ordinary folder that the walks enter.
    for (int i = 0; i < 200; ++i) write_file(root_ / "docs" / "build" / ("b" + std::to_string(i)), true);
  }

 private:
  // Both bounds are inclusive, hence n - 1. n must be at least 1, because zero would wrap round to
  // the largest size_t.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  double chance() { return std::uniform_real_distribution<double>(0, 1)(rng_); }

  void add_folders(const fs::path& at, int depth, std::vector<fs::path>& out) {
    // Folders are created at depths 0 to 3, which makes four levels.
    if (depth == 4) return;
    for (int i = 0; i < 5; ++i) {
      const fs::path sub = at / ("dir" + std::to_string(depth) + "_" + std::to_string(i));
      fs::create_directories(sub);
      out.push_back(sub);
      add_folders(sub, depth + 1, out);
    }
  }

  // One draw selects the size band, tested from the rarest up: 0.0012 fails the first test and
  // gives 1 to 2 MB, while three quarters of the draws reach the last line and stay below 6,000
  // bytes. The second band ends at 1,999,999 bytes, just under the 2M given to rg, and the first
  // starts above it.
  std::size_t text_size() {
    const double c = chance();
    if (c < 0.001) return 2'300'000 + pick(700'000);  // over the search's limit
    if (c < 0.0015) return 1'000'000 + pick(1'000'000);
    if (c < 0.03) return 40'000 + pick(160'000);
    if (c < 0.25) return 6'000 + pick(34'000);
    return 300 + pick(5'700);
  }

  // Stops only at the end of a line, so the result can be somewhat longer than `size`.
  std::string text(std::size_t size, bool japanese) {
    std::string out;
    out.reserve(size + 200);
    while (out.size() < size) {
      const int words = 4 + static_cast<int>(pick(16));
      for (int w = 0; w < words; ++w) {
        if (w) out += ' ';
        // About one word in 170,000 is the needle, which keeps hits rare in a large amount of
        // text. The three spellings are equally likely, so the case-sensitive search should find
        // roughly a third of them.
        if (chance() < 0.000006) {
          const char* forms[] = {"Kestrel", "kestrel", "KESTREL"};
          out += forms[pick(3)];
        } else if (japanese && chance() < 0.4) {
          out += kJapanese[pick(kJapanese.size())];
        } else {
          out += kWords[pick(kWords.size())];
        }
      }
      out += chance() < 0.1 ? "\r\n" : "\n";
    }
    return out;
  }

  // Takes a path without an extension and adds one to suit the content. Without `text_only`, about
  // 35% of the files become filler of a single repeated byte.
  void write_file(const fs::path& stem, bool text_only) {
    const double kind = chance();
    std::string ext;
    std::string content;
    if (text_only || kind < 0.65) {
      const double t = chance();
      // For example, a draw of 0.8 is past 0.7 but below 0.93, so the file becomes .txt.
      ext = t < 0.7 ? ".md" : t < 0.93 ? ".txt" : ".json";
      content = text(text_size(), chance() < 0.1);
    } else {
      const char* other[] = {".png", ".pdf", ".bin", ".jpg"};
      ext = other[pick(4)];
      content.assign(300 + pick(4000), '\x7f');
    }
    // Needed for node_modules, .git and docs/build, which add_folders does not create.
    fs::create_directories(stem.parent_path());
    std::ofstream(stem.string() + ext, std::ios::binary) << content;
  }

  fs::path root_;
  std::mt19937_64 rng_;
};

// ---- running and timing

struct Timed {
  double seconds = 0;
  std::size_t lines = 0;  // what the run produced: entries, files or hits
};

// Runs the program and counts the lines it writes, as the caller of a listing tool would read them.
Timed run_tool(const std::vector<std::string>& argv) {
  int out[2];
  if (pipe(out) != 0) std::exit(2);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child performs these in order: the pipe becomes its standard output, then it drops the
  // read end it has no use for.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  // posix_spawnp wants non-const pointers. They point into argv's strings, which outlive the call.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // Started before the spawn and read after the wait, so the tool's time includes starting and
  // ending its process.
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", args[0]);
    std::exit(2);
  }
  // The parent must give up its write end, or the read loop would never see the end of the output.
  close(out[1]);
  Timed t;
  char buf[1 << 16];
  // Drained before waitpid: a tool that writes more than the pipe holds would otherwise block and
  // never exit.
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) t.lines += std::count(buf, buf + n, '\n');
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  t.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  return t;
}

Timed run_ours(const std::function<std::size_t()>& fn) {
  const auto start = Clock::now();
  Timed t;
  // The callbacks build their result as a temporary, so freeing it is part of the measured time
  // too.
  t.lines = fn();
  t.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return t;
}

// One warm-up, then the median of three runs.
Timed median_of(const std::function<Timed()>& run) {
  run();
  std::vector<Timed> runs{run(), run(), run()};
  std::sort(runs.begin(), runs.end(), [](const Timed& a, const Timed& b) { return a.seconds < b.seconds; });
  // The whole record of the middle run is returned, so the count belongs to the time beside it:
  // 120, 100 and 140 ms give the 120 ms run.
  return runs[1];
}

void report(const char* what, const Timed& ours, const char* tool, const Timed& theirs, double target) {
  // Below 1 means ours is faster: 90 ms against 100 ms prints 0.90x.
  const double ratio = ours.seconds / theirs.seconds;
  std::printf("%-34s ours %8.1f ms (%zu)   %-8s %8.1f ms (%zu)   ratio %.2fx  (target <= %.1fx) %s\n", what,
              ours.seconds * 1e3, ours.lines, tool, theirs.seconds * 1e3, theirs.lines, ratio, target,
              ratio <= target ? "ok" : "OVER");
}

// With -n and --no-heading rg prints one line for each matching line, so run_tool's newline count
// is the number of hits.
std::vector<std::string> rg_command(const std::string& root, bool case_sensitive, unsigned jobs) {
  std::vector<std::string> cmd{"rg", "-j" + std::to_string(jobs), "-F", "--no-ignore", "--no-messages", "-n",
                               "--no-heading", "--max-filesize", "2M"};
  cmd.push_back(case_sensitive ? "-s" : "-i");
  for (const char* ext : kTextExtensions) cmd.push_back(std::string("--iglob=*.") + ext);
  // Must follow the extension globs, since rg lets the later of two matching globs decide.
  for (const char* skip : kSkipped) cmd.push_back(std::string("--iglob=!") + skip);
  cmd.push_back(kNeedle);
  cmd.push_back(root);
  return cmd;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s WORKDIR\n", argv[0]);
    return 2;
  }
  const fs::path tree = fs::path(argv[1]) / "tree";
  const std::string root = tree.string();
  // The marker is written last, so an interrupted generation leaves none and the next run starts
  // over from an empty folder.
  if (!fs::exists(tree / ".complete")) {
    std::printf("making the tree in %s ...\n", root.c_str());
    fs::remove_all(tree);
    TreeMaker(tree).make();
    std::ofstream(tree / ".complete") << "";
  }

  using namespace tovra;
  std::printf("tree: %s (%d files outside node_modules, .git and build)\n\n", root.c_str(), kFiles);

  std::vector<std::string> fd{"fdfind", "-j1", "-I", "--color", "never"};
  for (const char* skip : kSkipped) fd.insert(fd.end(), {"-E", skip});
  // The pattern "." matches every name. With no type filter fd prints folders too: 30,000 files,
  // 780 generated folders and docs make 30,781 lines.
  fd.insert(fd.end(), {".", root});
  const Timed fd_t = median_of([&] { return run_tool(fd); });
  const Timed list_t = median_of([&] {
    return run_ours([&] { return list_files_recursive(root, 1'000'000)->files.size(); });
  });
  report("list_files_recursive", list_t, "fdfind", fd_t, 1.2);
  const Timed list_json_t = median_of([&] {
    // The JSON text is built inside the timed call. The returned 1 only fills the count, which is
    // not printed for this row.
    return run_ours([&] { return to_json(*list_files_recursive(root, 1'000'000)).dump().size() > 0 ? 1 : 0; });
  });
  std::printf("%-34s ours %8.1f ms (with the answer's JSON text)\n", "  list_files_recursive + JSON", list_json_t.seconds * 1e3);

  // The parentheses group the -o alternatives, because find's implicit "and" binds tighter;
  // without them -prune would apply to the last name alone.
  std::vector<std::string> find{"find", root, "("};
  find.insert(find.end(), {"-name", ".*"});
  for (const char* skip : kSkipped) find.insert(find.end(), {"-o", "-name", skip});
  find.insert(find.end(), {")", "-prune", "-o", "-type", "f", "-printf", "%s %T@ %P\\n"});
  const Timed find_t = median_of([&] { return run_tool(find); });
  const Timed scan_t = median_of([&] {
    return run_ours([&] { return scan_files_meta(root, 1'000'000)->files.size(); });
  });
  report("scan_files_meta", scan_t, "find", find_t, 1.2);
  const Timed scan_text_t = median_of([&] {
    return run_ours([&] { return scan_answer_text(*scan_files_meta(root, 1'000'000)).size() > 0 ? 1 : 0; });
  });
  std::printf("%-34s ours %8.1f ms (with the answer's JSON text)\n", "  scan_files_meta + JSON", scan_text_t.seconds * 1e3);

  // The search reads files on every core: against rg on one thread and on as many as there are cores.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::string rg_all = "rg -j" + std::to_string(cores);
  for (bool case_sensitive : {false, true}) {
    const Timed rg_t = median_of([&] { return run_tool(rg_command(root, case_sensitive, 1)); });
    const Timed rg_all_t = median_of([&] { return run_tool(rg_command(root, case_sensitive, cores)); });
    const Timed search_t = median_of([&] {
      return run_ours([&] { return search_in_files(root, kNeedle, case_sensitive, false)->hits.size(); });
    });
    // One more search, untimed, because Timed keeps only the hit count and the summary line needs
    // the other fields.
    const auto r = *search_in_files(root, kNeedle, case_sensitive, false);
    const char* what = case_sensitive ? "search_in_files (case-sensitive)" : "search_in_files (ignoring case)";
    report(what, search_t, "rg -j1", rg_t, 2.0);
    report(what, search_t, rg_all.c_str(), rg_all_t, 1.0);
    // Compares the numbers of hits, not which lines were hit.
    std::printf("  files taken up %u, truncated %s, hits %s\n", r.files_scanned, r.truncated ? "yes" : "no",
                search_t.lines == rg_t.lines && search_t.lines == rg_all_t.lines ? "equal" : "DIFFERENT");
  }
  return 0;
}
