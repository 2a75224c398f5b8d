// SHA-256: from OpenSSL's libcrypto on Linux, from the system (BCrypt) on
// Windows (hash_posix.cpp, hash_win.cpp).
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace zl::hash {
std::string sha256(std::string_view bytes);             // the 32 digest bytes
std::string sha256_hex(std::string_view bytes);         // 64 lower-case hex digits
std::string sha256_file_hex(const std::filesystem::path& p);  // throws zl::OSError
}  // namespace zl::hash
