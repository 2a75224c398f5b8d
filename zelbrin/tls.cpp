#include "zelbrin/tls.h"

namespace tls {

bool _done = false;

// libcurl verifies against the system's CA store by default; nothing needs
// changing, the flag only records that the set-up ran.
void use_system_certs() {
  if (_done) return;
  _done = true;
}

}  // namespace tls
