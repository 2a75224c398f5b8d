// Shortcuts by Linux means: in place of WScript.Shell's .lnk files on the
// Desktop and in the Start menu's Programs folder, a desktop entry
// "<name>.desktop" in the XDG desktop folder and in the applications menu
// folder, starting the target in the target's own folder. A second run
// replaces both files.
#include "standins/powershell/shortcut.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "lib/base/files.h"
#include "zelbrin/osdeps.h"

namespace standin {
namespace {

namespace stdfs = std::filesystem;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// A string value of a desktop entry: backslash and line breaks escaped.
std::string value(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else out += c;
  }
  return out;
}

// One Exec argument, quoted: ", `, $ and \ escaped inside the quotes, %
// doubled for field codes, then escaped once more as a string value.
std::string exec_arg(const std::string& s) {
  std::string q = "\"";
  for (char c : s) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') q += '\\';
    if (c == '%') q += '%';
    q += c;
  }
  q += '"';
  return value(q);
}

}  // namespace

int make_shortcuts(const char*) {
  std::string name = env("ZLBR_SC_NAME"), target = env("ZLBR_SC_TARGET");
  if (name.empty() || name.find('/') != std::string::npos || target.empty()) {
    std::fprintf(stderr, "powershell (stand-in): CreateShortcut: the name or the target is not usable\n");
    return 1;
  }
  std::string entry = "[Desktop Entry]\nType=Application\nName=" + value(name) + "\nExec=" + exec_arg(target) + "\n";
  stdfs::path folder = stdfs::path(target).parent_path();
  if (!folder.empty()) entry += "Path=" + value(folder.string()) + "\n";
  entry += "Terminal=false\n";
  int status = 0;
  // [Environment]::GetFolderPath('Desktop') and ('Programs'): the places the
  // program looks for them afterwards.
  for (const stdfs::path& file : osdeps::shortcut_files(name)) {
    if (file.empty()) continue;
    try {
      stdfs::create_directories(file.parent_path());
      zl::fs::write_atomic(file, entry);
      // Desktops start only launchers that are marked executable.
      ::chmod(file.c_str(), 0755);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "powershell (stand-in): Save: %s\n", e.what());
      status = 1;
    }
  }
  return status;
}

}  // namespace standin
