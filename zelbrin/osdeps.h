// Operating-system services.
#pragma once
#include <string>

namespace osdeps {

// --- Protected law-API key file ---------------------------------------------
// Whether anything exists at file_path (nothing is read); never raises.
bool has_secret(const std::string& file_path, const std::string& mac_service);
// The stored key, white space trimmed. Raises zl::TimeoutError (20 s),
// zl::ProcessError (non-zero status) or zl::OSError (cannot start).
std::string read_secret(const std::string& file_path, const std::string& mac_service);
// Protects the clipboard's text into file_path and blanks the clipboard.
enum class SaveResult { Empty, Saved, Failed };
// Raises zl::TimeoutError (30 s) or zl::OSError (cannot start).
SaveResult save_secret_from_clipboard(const std::string& file_path, const std::string& mac_service);

}  // namespace osdeps
