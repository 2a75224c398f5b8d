/*
 * Turns bytes into Base64 text and back. Both directions pass each group through one integer of 24
 * bits, seen as three bytes on one side and four 6-bit values on the other. Encoding pads a short
 * last group with '='; decoding takes padding only there and throws on malformed text instead of
 * skipping it.
 */
#include "lib/base/base64.h"

#include "lib/base/errors.h"

namespace zl::base64 {

namespace {
constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of ALPHABET; -1 also covers '=', which decode has to handle before calling this.
int value_of(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
}  // namespace

std::string encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts keep bytes from 0x80 up from being sign-extended over their neighbours. "Man"
    // becomes 0x4D616E and comes out as "TWFu".
    unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
    out += ALPHABET[v >> 18 & 63];
    out += ALPHABET[v >> 12 & 63];
    out += ALPHABET[v >> 6 & 63];
    out += ALPHABET[v & 63];
  }
  std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    // One byte fills two characters, the second with four zero bits at its end: "M" gives "TQ==".
    unsigned v = (unsigned char)bytes[i] << 16;
    out += ALPHABET[v >> 18 & 63];
    out += ALPHABET[v >> 12 & 63];
    out += "==";
  } else if (rest == 2) {
    unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
    out += ALPHABET[v >> 18 & 63];
    out += ALPHABET[v >> 12 & 63];
    out += ALPHABET[v >> 6 & 63];
    out += '=';
  }
  return out;
}

std::string decode(std::string_view text) {
  if (text.size() % 4 != 0) throw ValueError("base64: length is not a multiple of 4");
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text[i + k];
      // Any other '=' falls through to value_of and is refused, so a group has at least two real
      // characters.
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad) throw ValueError("base64: data after padding");
      v[k] = value_of(c);
      if (v[k] < 0) throw ValueError("base64: character outside the alphabet");
    }
    unsigned n = v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3];
    // Each '=' drops one byte: "TQ==" gives 19, 16, 0, 0, so n is 0x4D0000 and only "M" is
    // written.
    out += char(n >> 16 & 255);
    if (pad < 2) out += char(n >> 8 & 255);
    if (pad < 1) out += char(n & 255);
  }
  return out;
}

}  // namespace zl::base64
