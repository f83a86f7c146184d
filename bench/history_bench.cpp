// Version history against the command-line tools that do the same file work: a snapshot of a
// changed 2 MiB document against cp and sync of it, an unchanged one against cat, and listing a
// history of 1,000 versions (from its index, and rebuilt without it) against ls -l and cat.
// Prints each pair's medians and the ratio ours / theirs with its target.
//
//   history_bench WORKDIR
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "commands/history.h"
#include "commands/history_names.h"
#include "run_tool.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Runs each operation and its tool counterpart through median_seconds, which keeps the setup off
// the clock, and prints the pair with report. The timed bodies also check their results, and
// fail_if ends the program when history_snapshot or history_list did not do the work being
// measured. The two benches delete and rebuild their own folders, so neither depends on the other.
// Inside bench_snapshots the order matters: the unchanged case relies on the version that the
// changed case recorded last.
constexpr int kSnapshotRuns = 20;
constexpr int kListRuns = 20;
constexpr int kVersions = 1000;

double seconds_of(const std::function<void()>& fn) {
  const auto start = Clock::now();
  fn();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

using bench::run_tool;

// `prepare` runs untimed before each run; one warm-up, then the median of `runs`.
double median_seconds(int runs, const std::function<void()>& prepare, const std::function<void()>& run) {
  // The warm-up needs its own preparation, since the run may depend on it, as the rebuild depends
  // on the index being gone.
  prepare();
  run();
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    prepare();
    times.push_back(seconds_of(run));
  }
  std::sort(times.begin(), times.end());
  // For an even count this is the upper of the two middle times: the eleventh of 20.
  return times[times.size() / 2];
}

void report(const char* what, double ours, const char* tool, double theirs, double target) {
  const double ratio = ours / theirs;
  std::printf("%-38s ours %8.2f ms   %-16s %8.2f ms   ratio %.2fx  (target <= %.1fx) %s\n", what, ours * 1e3, tool,
              theirs * 1e3, ratio, target, ratio <= target ? "ok" : "OVER");
}

void write_file(const fs::path& path, const std::string& bytes) {
  // The temporary stream is closed at the end of the statement, so the bytes have been handed to
  // the system before the timed run starts.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void fail_if(bool bad, const char* what) {
  if (!bad) return;
  std::fprintf(stderr, "%s\n", what);
  std::exit(1);
}

// A Markdown-like text of exactly `size` bytes.
std::string document_of(std::size_t size) {
  const std::string line = "- 項目 item with some words, a [link](x.md) and `code`\n";
  std::string text;
  text.reserve(size + line.size());
  while (text.size() + line.size() < size) text += line;
  // The loop leaves the text shorter than `size`, so the subtraction cannot wrap for a size of at
  // least 1. For 4096, 71 lines of 57 bytes make 4047; 48 fillers and the newline complete it.
  text.append(size - 1 - text.size(), 'x');  // ASCII, so no character is cut in half
  text += '\n';
  return text;
}

void bench_snapshots(const fs::path& work) {
  const fs::path folder = work / "snap";
  // Also removes the versions recorded by an earlier run of the benchmark.
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string doc = (folder / "doc.md").string();
  const std::string copy = (folder / "copy.md").string();
  std::string text = document_of(2 * 1024 * 1024);
  unsigned flip = 0;
  // Each run sees a changed document, as after a save.
  const auto change = [&] {
    // The first byte is an ASCII dash, so replacing it splits no character. The counter runs on
    // across both measurements: the 21 snapshots get the letters v to z and then a to p, so no
    // content comes twice.
    text[0] = static_cast<char>('a' + (flip++ % 26));
    write_file(doc, text);
  };

  const double cp_sync = median_seconds(kSnapshotRuns, change, [&] {
    run_tool({"cp", doc, copy});
    // Flushes only the copy to disk. The tools' time includes starting two processes.
    run_tool({"sync", copy});
  });
  const double changed = median_seconds(kSnapshotRuns, change, [&] {
    auto r = tovra::history_snapshot(doc, "save");
    if (!r) std::fprintf(stderr, "%s\n", r.error().c_str());
    // Two different failures: no result at all, or a result saying that nothing was recorded.
    fail_if(!r || !*r, "a changed document was not recorded");
  });
  report("history_snapshot, changed 2 MiB", changed, "cp + sync", cp_sync, 2.5);

  const double cat = median_seconds(kSnapshotRuns, [] {}, [&] { run_tool({"cat", doc}); });
  // The empty preparation leaves the document as the last changed run recorded it, so even the
  // warm-up should find nothing new.
  const double same = median_seconds(kSnapshotRuns, [] {}, [&] {
    auto r = tovra::history_snapshot(doc, "save");
    fail_if(!r || *r, "an unchanged document was recorded");
  });
  report("history_snapshot, unchanged 2 MiB", same, "cat > /dev/null", cat, 2.0);
}

// Writes the version files and their index directly instead of taking 1,000 snapshots, then times
// the listing with the index present and with it removed.
void bench_listing(const fs::path& work) {
  const fs::path folder = work / "list";
  const fs::path history = folder / ".tovra-history" / "doc.md";
  fs::remove_all(folder);
  fs::create_directories(history);
  const std::string doc = (folder / "doc.md").string();
  write_file(doc, "# doc\n");

  tovra::HistIndex index{1, "doc.md", {}};
  std::vector<std::string> cat{"cat"};
  const std::string body = document_of(4096);
  for (int i = 0; i < kVersions; ++i) {
    char stamp[32];
    // One second per version: i = 999 gives 20240101-001639.
    std::snprintf(stamp, sizeof stamp, "20240101-%02d%02d%02d", i / 3600, (i / 60) % 60, i % 60);
    const std::string name = tovra::version_file_name(static_cast<std::uint32_t>(i + 1), stamp);
    // The number at the end makes each version's content, and so its hash, its own.
    const std::string bytes = body + std::to_string(i) + "\n";
    write_file(history / name, bytes);
    // Name, hash and length describe the file just written, and the time advances by 1,000 per
    // version, in step with the stamp's one second.
    index.entries.push_back({static_cast<std::uint32_t>(i + 1), name, 1'704'067'200'000ULL + i * 1000ULL,
                             tovra::fnv1a_hex(bytes), bytes.size(), "save"});
    cat.push_back((history / name).string());
  }
  auto opened = tovra::OwnFolder::make(history, {});
  // If the folder could not be opened, the first test stops the second from dereferencing it.
  fail_if(!opened || !tovra::save_hist_index(*opened, index), "cannot write the index");

  const double ls = median_seconds(kListRuns, [] {}, [&] { run_tool({"ls", "-l", history.string()}); });
  const double listed = median_seconds(kListRuns, [] {}, [&] {
    auto r = tovra::history_list(doc);
    fail_if(!r || r->size() != kVersions, "the listing lost versions");
  });
  report("history_list, 1,000 versions", listed, "ls -l", ls, 2.0);

  const double cat_all = median_seconds(kListRuns, [] {}, [&] { run_tool(cat); });
  // The index is deleted before every run, warm-up included, so no run can profit from an index
  // that an earlier listing may have left.
  const double rebuilt = median_seconds(kListRuns, [&] { fs::remove(history / "index.json"); }, [&] {
    auto r = tovra::history_list(doc);
    fail_if(!r || r->size() != kVersions, "the rebuild lost versions");
  });
  report("history_list, rebuilt without index", rebuilt, "cat files", cat_all, 2.0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s WORKDIR\n", argv[0]);
    return 2;
  }
  const fs::path work = argv[1];
  // Names kSnapshotRuns for both benches, which holds while kListRuns has the same value.
  std::printf("history in %s; medians of %d runs after one warm-up\n\n", work.c_str(), kSnapshotRuns);
  bench_snapshots(work);
  bench_listing(work);
  return 0;
}
