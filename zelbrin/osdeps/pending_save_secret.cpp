// Placeholder until the protected key file lands.
#include "lib/base/errors.h"
#include "zelbrin/osdeps.h"

namespace osdeps {
SaveResult save_secret_from_clipboard(const std::string&, const std::string&) {
  throw zl::Stop("법령 API 인증키 저장 기능은 아직 준비되지 않았습니다.");
}
}  // namespace osdeps
