// The platform-independent part of the file helpers: containment and
// letter-case rules, UUIDs and the Windows path grammar as text. The system
// calls are in files_posix.cpp and files_win.cpp.
#include "lib/base/files.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <string>

#include "lib/base/text.h"

namespace zl::fs {

// Repeats until everything is written, since one write may take only part of the bytes. On false,
// some bytes may already be in the file and errno holds the reason.
bool write_fd(int fd, std::string_view bytes) {
  const char* d = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const auto n = ::write(fd, d, left);
    if (n < 0) {
      // A signal interrupted the call before anything was written, so the same bytes are tried
      // again.
      if (errno == EINTR) continue;
      return false;
    }
    d += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

namespace {

// Non-empty, non-"." components, the root as its own first component.
std::vector<std::string> components(const stdfs::path& p) {
  std::vector<std::string> out;
  for (const auto& c : p) {
    std::string s = c.string();
    // A trailing slash yields an empty last component, so "/a/b/" and "/a/b" compare equal. ".."
    // is kept as an ordinary component.
    if (s.empty() || s == ".") continue;
    out.push_back(s);
  }
  return out;
}

// Python's str.lower(): Unicode lower case mapping per code point (one
// mapping in the whole range expands: U+0130 to "i" + U+0307).
std::string lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    // The lead byte gives the sequence length, 0xEA for instance 3; 0 marks a byte that cannot
    // start one.
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    bool ok = len > 0 && i + len <= s.size();
    char32_t cp = 0;
    if (ok) {
      // Keeps the payload bits of the lead byte; each continuation byte adds six more. C3 89 gives
      // 3, then 3 << 6 | 9 = 0xC9.
      cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
      for (std::size_t k = 1; k < len; ++k) {
        auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) {
          ok = false;
          break;
        }
        cp = (cp << 6) | (c & 0x3F);
      }
    }
    if (!ok) {  // a stray byte compares as itself
      // Moves on by one byte only, so a valid character right after a broken sequence is still
      // read.
      out += s[i++];
      continue;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp);
    } else if (cp == 0x130) {
      out += "i\xCC\x87";
    } else {
      out += text::to_utf8(detail::lower_cp(cp));
    }
    i += len;
  }
  return out;
}

// Compares whole components, so "/a/bc" does not lie in "/a/b" although the text starts that way.
// An empty head is a prefix of everything.
bool prefix_of(const std::vector<std::string>& whole, const std::vector<std::string>& head, bool ci) {
  if (head.size() > whole.size()) return false;
  for (std::size_t i = 0; i < head.size(); ++i) {
    if (ci ? lower(whole[i]) != lower(head[i]) : whole[i] != head[i]) return false;
  }
  return true;
}

}  // namespace

// Works on the text alone: no link is followed and ".." is not resolved, so callers need to pass
// resolved paths. A folder counts as inside itself.
bool is_inside(const stdfs::path& p, const stdfs::path& folder) {
  return prefix_of(components(p), components(folder), false);
}

bool is_inside_ci(const stdfs::path& p, const stdfs::path& folder) {
  return prefix_of(components(p), components(folder), true);
}

bool equal_ci(const stdfs::path& a, const stdfs::path& b) {
  auto ca = components(a), cb = components(b);
  // With equal lengths, the prefix test is a test for equality.
  return ca.size() == cb.size() && prefix_of(ca, cb, true);
}

// Gives 32 lower-case hex digits without dashes; all bits but the six fixed below are random.
std::string uuid4_hex() {
  unsigned char b[16];
  detail::random_bytes(b, sizeof b);
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static const char HEX[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : b) {
    out += HEX[c >> 4];
    out += HEX[c & 0xF];
  }
  return out;
}


namespace win {

namespace {

// Joined in order, the three fields give back the text that was split: "C:\a\b" is "C:", "\" and
// "a\b".
struct Split {
  std::string drive, root, tail;
};

std::string slashes_to_backslashes(std::string_view p) {
  std::string s(p);
  for (char& c : s) {
    if (c == '/') c = '\\';
  }
  return s;
}

// ntpath.splitroot on the text with '/' already turned into '\\'.
Split split_root(const std::string& p) {
  if (!p.empty() && p[0] == '\\') {
    if (p.size() > 1 && p[1] == '\\') {
      // UNC \\server\share, or a device path \\?\X:, \\.\device, \\?\UNC\server\share
      std::size_t start = 2;
      if (p.size() >= 8) {
        std::string head = p.substr(0, 8);
        for (char& c : head) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Skips the device prefix so that server and share are the next two pieces:
        // "\\?\UNC\srv\share\x" has the drive "\\?\UNC\srv\share".
        if (head == "\\\\?\\UNC\\") start = 8;
      }
      std::size_t i1 = p.find('\\', start);
      // Without a separator after the share, the whole text is the drive and the root stays empty;
      // parse adds the root where one is due.
      if (i1 == std::string::npos) return {p, "", ""};
      std::size_t i2 = p.find('\\', i1 + 1);
      if (i2 == std::string::npos) return {p, "", ""};
      return {p.substr(0, i2), "\\", p.substr(i2 + 1)};
    }
    // Rooted but without a drive, so is_absolute is false for "\a".
    return {"", "\\", p.substr(1)};
  }
  // Only a letter makes a drive: "1:" or "작:" is an ordinary name on Windows.
  char d0 = p.empty() ? '\0' : p[0];
  if (p.size() >= 2 && p[1] == ':' && ((d0 >= 'A' && d0 <= 'Z') || (d0 >= 'a' && d0 <= 'z'))) {
    if (p.size() > 2 && p[2] == '\\') return {p.substr(0, 2), "\\", p.substr(3)};
    // "C:a" is relative to the current folder of drive C, hence no root.
    return {p.substr(0, 2), "", p.substr(2)};
  }
  return {"", "", p};
}

struct Parsed {
  std::string drive, root;
  std::vector<std::string> names;
};

// PureWindowsPath's parse: a complete UNC drive counts as rooted.
Parsed parse(std::string_view text) {
  std::string p = slashes_to_backslashes(text);
  Split s = split_root(p);
  Parsed out{s.drive, s.root, {}};
  // Only a drive in UNC or device form that split_root left without a root gets here.
  if (out.root.empty() && !out.drive.empty() && out.drive[0] == '\\' && out.drive.back() != '\\') {
    std::size_t seps = 0;
    for (char c : out.drive) seps += c == '\\';
    // drive.split('\\') has seps + 1 pieces
    if (seps + 1 == 4) {
      // "\\srv\share" splits into "", "", "srv" and "share" and is given a root; "\\?\C:" has as
      // many pieces, but its "?" is no server.
      std::size_t third = out.drive.find('\\', 2);
      std::string server = out.drive.substr(2, third - 2);
      if (server != "?" && server != ".") out.root = "\\";
    } else if (seps + 1 == 6) {
      // Six pieces is the form "\\?\UNC\srv\share".
      out.root = "\\";
    }
  }
  std::size_t i = 0;
  const std::string& t = s.tail;
  // The <= lets the last piece through; an empty tail takes one round, whose empty name is
  // dropped.
  while (i <= t.size()) {
    std::size_t j = t.find('\\', i);
    if (j == std::string::npos) j = t.size();
    std::string name = t.substr(i, j - i);
    if (!name.empty() && name != ".") out.names.push_back(std::move(name));
    i = j + 1;
  }
  return out;
}

}  // namespace

std::string drive(std::string_view p) { return parse(p).drive; }

bool has_root(std::string_view p) { return !parse(p).root.empty(); }

bool is_absolute(std::string_view p) {
  Parsed x = parse(p);
  return !x.drive.empty() && !x.root.empty();
}

std::string anchor(std::string_view p) {
  Parsed x = parse(p);
  return x.drive + x.root;
}

std::vector<std::string> parts(std::string_view p) {
  Parsed x = parse(p);
  std::vector<std::string> out;
  // Drive and root form one component, so "C:\a" and "C:a" differ in their first part.
  if (!x.drive.empty() || !x.root.empty()) out.push_back(x.drive + x.root);
  for (auto& n : x.names) out.push_back(std::move(n));
  return out;
}

bool equal_ci(std::string_view a, std::string_view b) {
  auto pa = parts(a), pb = parts(b);
  return pa.size() == pb.size() && prefix_of(pa, pb, true);
}

bool is_inside_ci(std::string_view p, std::string_view folder) {
  auto pp = parts(p), pf = parts(folder);
  // An empty folder stands for the current folder: only relative paths lie in it.
  if (pf.empty()) return anchor(p).empty();
  return prefix_of(pp, pf, true);
}

// Resolves "." and ".." as text, without looking at the disk. It uses split_root directly, so a
// bare "\\srv\share" comes back without an added root.
std::string normalize(std::string_view text) {
  std::string p = slashes_to_backslashes(text);
  Split s = split_root(p);
  std::string prefix = s.drive + s.root;
  std::vector<std::string> comps;
  std::size_t i = 0;
  while (i <= s.tail.size()) {
    std::size_t j = s.tail.find('\\', i);
    if (j == std::string::npos) j = s.tail.size();
    comps.push_back(s.tail.substr(i, j - i));
    i = j + 1;
  }
  std::vector<std::string> out;
  for (auto& c : comps) {
    if (c.empty() || c == ".") continue;
    if (c == "..") {
      // A ".." cancels the name before it but not an earlier "..": "a\..\..\b" becomes "..\b",
      // while "C:\a\..\..\b" stops at the root and becomes "C:\b".
      if (!out.empty() && out.back() != "..") {
        out.pop_back();
      } else if (out.empty() && !s.root.empty()) {
        // above the root stays at the root
      } else {
        out.push_back(c);
      }
      continue;
    }
    out.push_back(std::move(c));
  }
  // Everything cancelled out, as in "a\..", which leaves the current folder. With a prefix, the
  // prefix alone is the result.
  if (prefix.empty() && out.empty()) return ".";
  std::string r = prefix;
  for (std::size_t k = 0; k < out.size(); ++k) {
    if (k) r += '\\';
    r += out[k];
  }
  return r;
}

}  // namespace win

}  // namespace zl::fs
