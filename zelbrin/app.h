// The entry: fixes the work folder and the ZLBR_ environment defaults, then
// chooses the one thing this process does (a command-line task, the
// installer window or the MCP server) from its first argument and from
// whether standard input is a pipe.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace app {

extern const std::string USAGE;
// The folder of the running executable, resolved.
extern std::filesystem::path APP;
// The Node runtime's file name in APP/node ("node.exe" on Windows).
extern const char* const NODE_EXE;

// The whole start-up and mode; returns the process's exit status.
int entry(int argc, char** argv);
// The mode choice, with the folder, registration and status tasks.
void main(const std::vector<std::string>& args);
// Standard input is a pipe (or, on Linux, a socket: what Node-based hosts
// such as Claude Desktop hand their children). Platform file.
bool _stdin_is_pipe();
// The process-level start, before anything else (platform file): the
// standard streams made usable (on Windows: the parent's console attached,
// the streams a parent passed kept, an unconnected one opened on the console
// or on "NUL:", all in binary mode; the application user model ID set).
// Returns the arguments after the program path, as UTF-8.
std::vector<std::string> _process_start(int argc, char** argv);
// Writes a line to standard output or standard error (platform file; on a
// Windows console as UTF-16, so Korean text shows as written). False, with
// errno set, when the stream refused it (a closed pipe, a full disk).
bool _write_line(int stream, const std::string& line);
// A write into a pipe whose reader is gone fails as a write error instead of
// ending the process (platform file: SIGPIPE ignored on Linux; Windows has
// no such signal).
void _no_pipe_signal();
// The --set-oc task.
void _set_oc();
// Sets ZLBR_WORKDIR, ZLBR_FORMS_DIR, ZLBR_BRIDGE and ZLBR_NODE where absent.
// `work` is the folder work_dir() gave, or nothing when it failed.
void _env_defaults(const std::optional<std::filesystem::path>& work);

}  // namespace app
