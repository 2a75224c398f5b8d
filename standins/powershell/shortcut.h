// The shortcut script of the stand-in.
#pragma once

namespace standin {
// ZLBR_SC_NAME, ZLBR_SC_TARGET -> a launcher on the Desktop and in the
// applications menu.
int make_shortcuts(const char* argv0);
}  // namespace standin
