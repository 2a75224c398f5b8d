// Linux stand-in for Windows' taskkill, for the one form the program uses:
// `taskkill /IM <image> [/F] [/T]`. Ends every process of the calling user
// whose image name is <image> (letter case ignored, as Windows compares
// it), with /T its descendants too; /F ends them at once (SIGKILL), without
// it they are asked to close (SIGTERM). Exit status as Windows gives it:
// 0 when something was ended, 128 when no such process runs, 1 for a usage
// error or when a process could not be ended.
#include <dirent.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "lib/base/files.h"
#include "lib/base/text.h"

namespace {

struct Proc {
  pid_t ppid = 0;
  uid_t uid = 0;     // the real user id of its owner
  std::string comm;  // the kernel's name: the file name, cut to 15 bytes
  std::string exe;   // the executable's file name, when readable
};

// Every process we can see, by id. A process that ends while we look is
// simply left out.
std::map<pid_t, Proc> processes() {
  std::map<pid_t, Proc> out;
  DIR* d = ::opendir("/proc");
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end) continue;
    std::string base = std::string("/proc/") + e->d_name;
    std::string stat;
    try {
      stat = zl::fs::read_file(base + "/stat");
    } catch (const std::exception&) {
      continue;
    }
    // "pid (comm) state ppid ...": comm may hold blanks and parentheses.
    auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    Proc p;
    p.comm = stat.substr(open + 1, close - open - 1);
    std::vector<std::string> rest = zl::text::split_ws(stat.substr(close + 1));
    if (rest.size() < 2) continue;
    // An ended process that nobody has reaped yet is no longer running.
    if (rest[0] == "Z" || rest[0] == "X") continue;
    p.ppid = static_cast<pid_t>(std::strtol(rest[1].c_str(), nullptr, 10));
    // "Uid:\t<real>\t<effective>...": a process whose owner we cannot
    // read is left out.
    try {
      const std::string status = zl::fs::read_file(base + "/status");
      const auto at = status.find("\nUid:");
      if (at == std::string::npos) continue;
      p.uid = static_cast<uid_t>(std::strtoul(status.c_str() + at + 5, nullptr, 10));
    } catch (const std::exception&) {
      continue;
    }
    std::error_code ec;
    auto exe = std::filesystem::read_symlink(base + "/exe", ec);
    if (!ec) p.exe = exe.filename().string();
    out[static_cast<pid_t>(pid)] = p;
  }
  ::closedir(d);
  return out;
}

bool same_image(const Proc& p, const std::string& image) {
  std::string want = zl::text::ascii_lower(image);
  if (zl::text::ascii_lower(p.exe) == want) return true;
  return zl::text::ascii_lower(p.comm) == want.substr(0, 15);
}

int usage() {
  std::fprintf(stderr, "ERROR: Invalid argument/option. Type \"TASKKILL /?\" for usage.\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string image;
  bool force = false, tree = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = zl::text::ascii_lower(argv[i]);
    if (a == "/im" && i + 1 < argc)
      image = argv[++i];
    else if (a == "/f")
      force = true;
    else if (a == "/t")
      tree = true;
    else
      return usage();
  }
  if (image.empty()) return usage();

  // Only the caller's own processes, also when run by root: another
  // user's program of the same name is none of ours.
  auto all = processes();
  std::erase_if(all, [](const auto& entry) { return entry.second.uid != ::getuid(); });
  std::set<pid_t> roots;
  for (const auto& [pid, p] : all)
    if (pid != ::getpid() && same_image(p, image)) roots.insert(pid);
  if (roots.empty()) {
    std::fprintf(stderr, "ERROR: The process \"%s\" not found.\n", image.c_str());
    return 128;
  }
  // Children before their parents, so that none is handed to init first.
  std::vector<std::pair<pid_t, pid_t>> order;  // (pid, the root it belongs to)
  std::set<pid_t> seen;
  auto add_tree = [&](auto&& self, pid_t pid, pid_t root) -> void {
    if (!seen.insert(pid).second) return;
    if (tree)
      for (const auto& [child, p] : all)
        if (p.ppid == pid && child != ::getpid()) self(self, child, root);
    order.emplace_back(pid, root);
  };
  for (pid_t r : roots) add_tree(add_tree, r, r);

  int status = 0;
  for (const auto& [pid, root] : order) {
    if (::kill(pid, force ? SIGKILL : SIGTERM) != 0) {
      std::fprintf(stderr, "ERROR: The process with PID %d could not be terminated.\n", static_cast<int>(pid));
      status = 1;
      continue;
    }
    if (pid == root)
      std::printf("SUCCESS: The process with PID %d has been terminated.\n", static_cast<int>(pid));
    else
      std::printf("SUCCESS: The process with PID %d (child process of PID %d) has been terminated.\n",
                  static_cast<int>(pid), static_cast<int>(all[pid].ppid));
  }
  return status;
}
