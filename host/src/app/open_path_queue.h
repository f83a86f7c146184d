#pragma once
// Documents handed over by later starts wait here until the target window's page listens for
// them. A page that is still starting (a file manager opening two files at once starts the program
// twice within a second) would otherwise miss the event, and the second start has already ended.
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace tovra {

class OpenPathQueue {
 public:
  // True when the window's page listens now: the caller sends the path at once. Otherwise the
  // path waits for that page and false is answered.
  bool listening_or_queue(const std::string& label, const std::string& path);
  // The window's page subscribed: from now on it is sent paths at once; what waited is handed out.
  std::vector<std::string> page_listens(const std::string& label);
  // The window's page went away or loads anew: it must subscribe again.
  void page_gone(const std::string& label);
  // The window was destroyed: what waited for it, to be handed to another window.
  std::vector<std::string> forget_window(const std::string& label);
  // What waits for the window, taken by its page on request.
  std::vector<std::string> take(const std::string& label);

 private:
  std::vector<std::string> take_locked(const std::string& label);

  std::mutex mutex_;
  std::set<std::string> listening_;
  std::map<std::string, std::vector<std::string>> waiting_;
};

}  // namespace tovra
