// SHA-256 through OpenSSL.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace zl::hash {
std::string sha256_hex(std::string_view bytes);         // 64 lower-case hex digits
std::string sha256_file_hex(const std::filesystem::path& p);  // throws zl::OSError
}  // namespace zl::hash
