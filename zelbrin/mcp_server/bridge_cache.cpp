// _as_hwpx and _converted with the input gate's cache folder; kept apart
// from the bridge client so that the client can be linked and tested on its
// own.
#include "lib/base/text.h"
#include "zelbrin/mcp_server/bridge_client.h"
#include "zelbrin/mcp_server/gate.h"

namespace mcp_server {

std::string _as_hwpx(const std::string& path) {
  if (zl::text::ascii_lower(std::filesystem::path(path).extension().string()) == ".hwpx") return path;
  return _as_hwpx_in(path, _cache());
}

// A package is used as it is, whatever its name says.
std::string _as_hwpx(const InFile& in) {
  if (in.package) return in.path.string();
  return _as_hwpx_in(in.path.string(), _cache(), &in.bytes);
}

std::optional<std::string> _converted(const InFile& in) {
  if (in.package) return std::nullopt;
  return _converted_in(in.path.string(), _cache(), in.bytes);
}

}  // namespace mcp_server
