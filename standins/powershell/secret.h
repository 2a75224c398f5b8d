// The two key-file scripts of the stand-in.
#pragma once

namespace standin {
// ZLBR_SECRET_FILE -> the key on standard output.
int read_secret_file(const char* argv0);
// Clipboard -> OC_OUT; exit status 3 when the clipboard holds no usable text.
int save_secret_from_clipboard(const char* argv0);
}  // namespace standin
