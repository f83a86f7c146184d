// The file operation commands against the command-line tools that do the same job, on a generated
// tree of 5,000 files (about 200 MB). Each pair runs warm, median of three; prints the times and
// the ratio ours / theirs beside its target.
//
//   file_ops_bench WORKDIR OTHER_FS_DIR   (WORKDIR/tree is made once and reused; OTHER_FS_DIR lies
//                                          on another file system, for the moves)
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "commands/file_ops.h"
#include "platform/trash.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 5000;
constexpr int kTrashed = 200;

void make_tree(const fs::path& root) {
  if (fs::exists(root / ".complete")) return;
  fs::remove_all(root);
  std::mt19937 rng(20261216);
  std::string block(200 * 1024, '\0');
  for (auto& c : block) c = static_cast<char>('a' + rng() % 26);
  for (int i = 0; i < kFiles; ++i) {
    const fs::path dir = root / ("d" + std::to_string(i % 50)) / ("e" + std::to_string(i % 7));
    fs::create_directories(dir);
    // Sizes from 1 KB to 79 KB: about 200 MB in all.
    const std::size_t size = 1024 + (rng() % (78 * 1024));
    std::ofstream(dir / ("file-" + std::to_string(i) + ".md"), std::ios::binary).write(block.data() + (i % 1000), size);
  }
  std::ofstream(root / ".complete");
}

double seconds_of(const std::function<void()>& fn) {
  const auto start = Clock::now();
  fn();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// Three runs, each after `prepare` (untimed); the median.
double median_of(const std::function<void()>& prepare, const std::function<void()>& run) {
  std::vector<double> times;
  for (int i = 0; i < 3; ++i) {
    prepare();
    times.push_back(seconds_of(run));
  }
  std::sort(times.begin(), times.end());
  return times[1];
}

void report(const char* what, double ours, const char* theirs_name, double theirs, double target) {
  const double ratio = ours / theirs;
  std::printf("%-34s %8.3f s   %-34s %8.3f s   ratio %.2fx (target <= %.1fx)%s\n", what, ours, theirs_name, theirs, ratio,
              target, ratio <= target ? "" : "  OVER TARGET");
}

void expect(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "failed: %s\n", what.c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: file_ops_bench WORKDIR OTHER_FS_DIR\n");
    return 2;
  }
  const fs::path work = fs::absolute(argv[1]);
  const fs::path other = fs::absolute(argv[2]);
  const fs::path tree = work / "tree";
  make_tree(tree);
  shell("cat $(find " + quoted(tree) + " -type f) > /dev/null");  // warm

  // Copies in the same file system.
  const fs::path dest = work / "dest";
  auto clear_dest = [&] {
    fs::remove_all(dest);
    fs::create_directories(dest);
  };
  const double cp_t = median_of(clear_dest, [&] { shell("cp -r --preserve=timestamps " + quoted(tree) + " " + quoted(dest)); });
  const double copy_t = median_of(clear_dest, [&] {
    expect(bool(tovra::copy_into({tree.string()}, dest.string(), false)), "copy_into");
  });
  report("copy_into", copy_t, "cp -r --preserve=timestamps", cp_t, 1.2);

  // Moves to another file system: the source is a fresh copy each time (not timed).
  const fs::path source = work / "moving";
  const fs::path there = other / "moved";
  auto fresh_source = [&] {
    fs::remove_all(there);
    fs::create_directories(there);
    fs::remove_all(source);
    shell("cp -r --preserve=timestamps " + quoted(tree) + " " + quoted(source));
  };
  const double mv_t = median_of(fresh_source, [&] { shell("mv " + quoted(source) + " " + quoted(there)); });
  const double move_t = median_of(fresh_source, [&] {
    expect(bool(tovra::copy_into({source.string()}, there.string(), true)), "copy_into move");
  });
  fs::remove_all(there);
  report("copy_into, moving to another fs", move_t, "mv", mv_t, 1.2);

  // 200 files to the trash, one call each, against one gio trash of the same files.
  const fs::path doomed = work / "doomed";
  auto fresh_doomed = [&] {
    fs::remove_all(doomed);
    fs::create_directories(doomed);
    for (int i = 0; i < kTrashed; ++i) std::ofstream(doomed / ("t-" + std::to_string(i) + ".md")) << i;
    shell("gio trash --empty");
  };
  const double gio_t = median_of(fresh_doomed, [&] { shell("gio trash " + quoted(doomed) + "/*.md"); });
  const double trash_t = median_of(fresh_doomed, [&] {
    for (int i = 0; i < kTrashed; ++i) {
      expect(bool(tovra::trash_path(tovra::platform::system_trash(), (doomed / ("t-" + std::to_string(i) + ".md")).string())),
             "trash_path");
    }
  });
  report("200 x trash_path", trash_t, "gio trash (one call)", gio_t, 2.0);
  fs::remove_all(dest);
  fs::remove_all(source);
  fs::remove_all(doomed);
  return 0;
}
