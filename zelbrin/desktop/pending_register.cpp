// Placeholder until the Claude Desktop registration lands.
#include "lib/base/errors.h"
#include "zelbrin/desktop.h"

namespace desktop {
void init() {}
void register_server(const std::string&, const std::vector<std::string>&) {
  throw zl::Stop("Claude 데스크톱 등록 기능은 아직 준비되지 않았습니다.");
}
}  // namespace desktop
