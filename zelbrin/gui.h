// The installer and settings window.
#pragma once

namespace gui {
// Shows the window and runs its event loop until it is closed.
void main();
}  // namespace gui
