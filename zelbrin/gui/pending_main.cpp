// Placeholder until the installer window lands.
#include "lib/base/errors.h"
#include "zelbrin/gui.h"

namespace gui {
void main() {
  throw zl::Stop("설치 창은 아직 준비되지 않았습니다. 명령줄 옵션(--set-folder, --status)을 써 주세요.");
}
}  // namespace gui
