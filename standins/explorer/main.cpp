// Linux stand-in for explorer.exe with one argument, as the program starts
// it: "shell:AppsFolder\<family>!<app>" starts an installed app by its id,
// anything else is opened with the desktop's default action (xdg-open).
// The Linux build of Claude Desktop answers to the command claude-desktop.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view APPS = "shell:AppsFolder\\";

struct App {
  std::string_view id;
  const char* command;
};
const App APPS_KNOWN[] = {{"Claude_pzs8sxrjxfjjc!Claude", "claude-desktop"}};

int run(const char* program, const char* arg) {
  if (arg)
    ::execlp(program, program, arg, static_cast<char*>(nullptr));
  else
    ::execlp(program, program, static_cast<char*>(nullptr));
  std::fprintf(stderr, "explorer (stand-in): cannot start %s: %s\n", program, std::strerror(errno));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "explorer (stand-in): expected one argument\n");
    return 1;
  }
  std::string_view a = argv[1];
  if (a.substr(0, APPS.size()) == APPS) {
    std::string_view id = a.substr(APPS.size());
    for (const App& app : APPS_KNOWN)
      if (id == app.id) return run(app.command, nullptr);
    std::fprintf(stderr, "explorer (stand-in): no app %s\n", std::string(id).c_str());
    return 1;
  }
  return run("xdg-open", argv[1]);
}
