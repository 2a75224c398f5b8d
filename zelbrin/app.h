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

// The whole start-up and mode; returns the process's exit status.
int entry(int argc, char** argv);
// The mode choice, with the folder, registration and status tasks.
void main(const std::vector<std::string>& args);
// Standard input is a pipe (or, on Linux, a socket: what Node-based hosts
// such as Claude Desktop hand their children).
bool _stdin_is_pipe();
// The --set-oc task.
void _set_oc();
// Sets ZLBR_WORKDIR, ZLBR_FORMS_DIR, ZLBR_BRIDGE and ZLBR_NODE where absent.
// `work` is the folder work_dir() gave, or nothing when it failed.
void _env_defaults(const std::optional<std::filesystem::path>& work);

}  // namespace app
