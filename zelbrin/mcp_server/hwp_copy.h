// The HWP copy of a finished HWPX result: written by the bridge, read back
// and compared with the result, then put beside it under a free name
// (tagged "_확인필요" when the test found anything).
#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "lib/base/json.h"

namespace mcp_server {

// Makes the copy of the published result `out` and returns the line(s) that
// report it. `out_pages` are the result's page measures as the fill's own
// check took them (nothing when that measure failed): the copy read back is
// measured against them, the result is not measured again. A failed conversion is answered ("HWP 저장 실패: …"), not
// raised. Raised: a refused cache folder, a folder that cannot be made, a
// failure the bridge client lets out of the first run, a rename failing for
// another reason than a taken name. The temporary folder is gone on every
// way out; `out` is only read.
std::string _save_hwp(const std::filesystem::path& out, const std::optional<zl::json::Json>& out_pages);

}  // namespace mcp_server
