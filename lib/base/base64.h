// Base64 (RFC 4648, standard alphabet, with padding).
#pragma once
#include <string>
#include <string_view>

namespace zl::base64 {
std::string encode(std::string_view bytes);
// Throws zl::ValueError on characters outside the alphabet or a bad length.
std::string decode(std::string_view text);
}  // namespace zl::base64
