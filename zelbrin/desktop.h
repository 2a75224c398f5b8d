// Registration of the program as an MCP server in Claude Desktop, and the
// per-user install that the window's connect action makes first.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace desktop {

// The key of our entry under "mcpServers", and the older key it replaces.
inline const std::string NAME = "belvoro-vastelo";
inline const std::string OLD_NAME = "zelbrin";
inline const std::string CONFIG_FILE = "claude_desktop_config.json";
// The name of the shortcuts install_home makes.
inline const std::string SHORTCUT_NAME = "누리결 설치 창";
// The Claude Desktop configuration folders to try (Store edition first),
// fixed by init(); their existence is tested at each registration.
extern std::vector<std::filesystem::path> CANDIDATES;
// The per-user install folder: LOCALAPPDATA (else the home folder)
// /Programs/Belvoro-Vastelo. Fixed by init().
extern std::filesystem::path HOME_DIR;

// Fixes CANDIDATES and HOME_DIR; whoever uses the module calls it first.
void init();

// Is `file_name` the program's shipped file name ("Vastelo.exe", or the
// Linux build's "Vastelo"), in any letter case.
bool _is_program_name(const std::string& file_name);
// Which of "bridge" and "node" (in that order) is missing in `app_dir`.
std::vector<std::string> missing_parts(const std::filesystem::path& app_dir);
// Copies the program's folder into HOME_DIR and makes the shortcuts, when
// `exe` is the shipped program not yet running from there. Returns the
// executable to register. Throws zl::OSError (a failed copy names every
// file) and zl::TimeoutError (the shortcut step).
std::filesystem::path install_home(const std::filesystem::path& exe);
// Writes `command` and `args` as the server NAME into the configuration of
// every existing candidate folder, with progress lines on standard output.
// Throws zl::Stop with one sentence for the user (no folder; a file of an
// unexpected form), zl::ValueError (a file that is not UTF-8 JSON) and
// zl::OSError. (`register` is a C++ keyword.)
void register_server(const std::string& command, const std::vector<std::string>& args);
// The registration of one configuration file (which need not exist).
void _register_in(const std::filesystem::path& cfg, const std::string& command,
                  const std::vector<std::string>& args);

}  // namespace desktop
