// Registration of the program as an MCP server in Claude Desktop.
#pragma once
#include <string>
#include <vector>

namespace desktop {
// Fixes the candidate configuration folders; the entry calls it for --register.
void init();
// Writes `command` and `args` as the server "belvoro-vastelo" into every
// existing Claude Desktop configuration. (`register` is a C++ keyword.)
void register_server(const std::string& command, const std::vector<std::string>& args);
}  // namespace desktop
