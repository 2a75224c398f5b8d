// TLS set-up: the program's HTTPS connections use the operating system's
// trust store; the set-up runs once, when the law-API module loads.
#pragma once

namespace tls {
extern bool _done;
void use_system_certs();
}  // namespace tls
