// Stand-in for Microsoft Edge on machines without it: takes Edge's headless
// screenshot command line unchanged and runs Debian's Chromium with the same
// flags, kept off the network, in a fresh profile folder that is removed
// afterwards. Exits with Chromium's status.
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const char* const CHROMIUM = "/usr/bin/chromium";

// Flags that keep a headless run from reaching the network or keeping state.
const char* const QUIET[] = {
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--no-first-run", "--disable-gpu", "--disable-quic", "--disable-default-apps",
    "--disable-extensions", "--no-default-browser-check", "--hide-scrollbars",
};

}  // namespace

int main(int argc, char** argv) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "zl-edge-XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) {
    std::fprintf(stderr, "msedge: cannot make a profile folder: %s\n", std::strerror(errno));
    return 1;
  }
  const std::string profile = buf.data();

  std::vector<std::string> args{CHROMIUM};
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  if (geteuid() == 0) args.emplace_back("--no-sandbox");
  for (const char* q : QUIET) args.emplace_back(q);
  args.push_back("--user-data-dir=" + profile);

  std::vector<char*> cargs;
  for (auto& a : args) cargs.push_back(a.data());
  cargs.push_back(nullptr);

  int status = 1;
  pid_t pid = fork();
  if (pid == 0) {
    execv(CHROMIUM, cargs.data());
    std::fprintf(stderr, "msedge: cannot start %s: %s\n", CHROMIUM, std::strerror(errno));
    _exit(127);
  }
  if (pid > 0) {
    int ws = 0;
    while (waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
    }
    status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + (WIFSIGNALED(ws) ? WTERMSIG(ws) : 0);
  } else {
    std::fprintf(stderr, "msedge: cannot fork: %s\n", std::strerror(errno));
  }
  std::error_code ec;
  std::filesystem::remove_all(profile, ec);
  return status;
}
