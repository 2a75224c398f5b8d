#include "lib/base/files.h"

#include "lib/base/text.h"

#include <fcntl.h>
#include <locale.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <wctype.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <system_error>

#include "lib/base/errors.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace zl::fs {

namespace {

std::string quoted(const stdfs::path& p) { return "'" + p.string() + "'"; }

[[noreturn]] void fail(const std::string& what, const stdfs::path& p, int err = errno) {
  throw OSError(err, what + " " + quoted(p));
}

// Closes on every path out, so an exception never leaks a descriptor.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  // Close reporting the error (a failed close can mean lost data on NFS).
  int release_close() {
    int r = ::close(fd);
    fd = -1;
    return r;
  }
};

void write_all(int fd, std::string_view bytes, const stdfs::path& p) {
  const char* d = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, d, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot write", p);
    }
    d += n;
    left -= static_cast<std::size_t>(n);
  }
}

int renameat2_noreplace(const char* from, const char* to) {
#ifdef SYS_renameat2
  return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE));
#else
  errno = ENOSYS;
  return -1;
#endif
}

// Errors that mean "this file system cannot do it this way", as opposed to
// a real refusal of the request.
bool unsupported(int e) { return e == EINVAL || e == ENOSYS || e == EOPNOTSUPP || e == ENOTTY; }

// Moves by hard link and unlink; link() never follows or replaces what is at
// `to`, a dangling link included. Returns link()'s errno, 0 when moved.
int link_move(const stdfs::path& from, const stdfs::path& to) {
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  if (::unlink(from.c_str()) != 0) {
    int e = errno;
    ::unlink(to.c_str());
    fail("cannot move", from, e);
  }
  return 0;
}

}  // namespace

std::string read_file(const stdfs::path& p) {
  Fd f(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
  if (f.fd < 0) fail("cannot open", p);
  std::string out;
  struct stat st {};
  if (::fstat(f.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    out.reserve(static_cast<std::size_t>(st.st_size));
  }
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot read", p);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

void write_file(const stdfs::path& p, std::string_view bytes) {
  Fd f(::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (f.fd < 0) fail("cannot open for writing", p);
  write_all(f.fd, bytes, p);
  if (f.release_close() != 0) fail("cannot write", p);
}

void write_atomic(const stdfs::path& p, std::string_view bytes) {
  stdfs::path dir = p.parent_path();
  if (dir.empty()) dir = ".";
  stdfs::path tmp = dir / (".zl-" + uuid4_hex().substr(0, 16) + ".tmp");
  Fd f(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (f.fd < 0) fail("cannot create temporary file", tmp);
  try {
    // A replaced file keeps its permissions (a private file stays private).
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) ::fchmod(f.fd, st.st_mode & 07777);
    write_all(f.fd, bytes, tmp);
    if (::fsync(f.fd) != 0) fail("cannot flush", tmp);
    if (f.release_close() != 0) fail("cannot write", tmp);
    if (::rename(tmp.c_str(), p.c_str()) != 0) fail("cannot replace", p);
  } catch (...) {
    ::unlink(tmp.c_str());
    throw;
  }
  // Make the rename itself durable; a failure here loses nothing already done.
  Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.fd >= 0) ::fsync(d.fd);
}

namespace detail {

void rename_by_link(const stdfs::path& from, const stdfs::path& to) {
  int e = link_move(from, to);
  if (e != 0) fail("cannot move to", to, e);
}

void rename_by_placeholder(const stdfs::path& from, const stdfs::path& to) {
  // Claim the name with an exclusive create, then rename over our own claim.
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) fail("cannot move", from);
  bool dir = S_ISDIR(st.st_mode);
  if (dir) {
    if (::mkdir(to.c_str(), 0700) != 0) fail("cannot move to", to);
  } else {
    int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) fail("cannot move to", to);
    ::close(fd);
  }
  if (::rename(from.c_str(), to.c_str()) != 0) {
    int e = errno;
    if (dir) {
      ::rmdir(to.c_str());
    } else {
      ::unlink(to.c_str());
    }
    fail("cannot move to", to, e);
  }
}

}  // namespace detail

void rename_noreplace(const stdfs::path& from, const stdfs::path& to) {
  if (renameat2_noreplace(from.c_str(), to.c_str()) == 0) return;
  int e = errno;
  if (!unsupported(e)) fail("cannot move to", to, e);
  // EINVAL is also the answer for moving a folder into itself; the
  // fallbacks then fail with their own error, which is fine.
  struct stat st {};
  bool dir = ::lstat(from.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  if (!dir) {
    int le = link_move(from, to);
    if (le == 0) return;
    // Hard links refused by the file system (FAT, some network shares).
    if (le != EPERM && le != EOPNOTSUPP && le != ENOSYS && le != EMLINK) fail("cannot move to", to, le);
  }
  detail::rename_by_placeholder(from, to);
}

bool lexists(const stdfs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

stdfs::path resolve(const stdfs::path& p) {
  const std::string& s = p.native();
  std::string path;
  if (!s.empty() && s[0] == '/') {
    path = "/";
  } else {
    char* cwd = ::getcwd(nullptr, 0);
    if (!cwd) throw OSError(errno, "cannot read the current folder");
    path = cwd;
    std::free(cwd);
  }
  std::deque<std::string> todo;
  auto push_front_components = [&todo](const std::string& text) {
    std::deque<std::string> parts;
    std::size_t i = 0;
    while (i <= text.size()) {
      std::size_t j = text.find('/', i);
      if (j == std::string::npos) j = text.size();
      if (j > i) parts.emplace_back(text.substr(i, j - i));
      i = j + 1;
    }
    todo.insert(todo.begin(), parts.begin(), parts.end());
  };
  push_front_components(s);
  int links = 0;
  while (!todo.empty()) {
    std::string name = std::move(todo.front());
    todo.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      std::size_t k = path.rfind('/');
      path.erase(k == 0 ? 1 : k);
      continue;
    }
    std::string next = path == "/" ? "/" + name : path + "/" + name;
    struct stat st {};
    if (::lstat(next.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      path = std::move(next);
      continue;
    }
    if (++links > 40) {
      // A loop: the rest stays as written, as a non-strict resolve leaves it.
      stdfs::path rest(next);
      for (const auto& t : todo) rest /= t;
      return rest.lexically_normal();
    }
    std::string target;
    target.resize(256);
    for (;;) {
      ssize_t n = ::readlink(next.c_str(), target.data(), target.size());
      if (n < 0) {
        target.clear();
        break;
      }
      if (static_cast<std::size_t>(n) < target.size()) {
        target.resize(static_cast<std::size_t>(n));
        break;
      }
      target.resize(target.size() * 2);
    }
    if (!target.empty() && target[0] == '/') path = "/";
    push_front_components(target);
  }
  return stdfs::path(path);
}

namespace {

// Non-empty, non-"." components, the root as its own first component.
std::vector<std::string> components(const stdfs::path& p) {
  std::vector<std::string> out;
  for (const auto& c : p) {
    const std::string& s = c.native();
    if (s.empty() || s == ".") continue;
    out.push_back(s);
  }
  return out;
}

// Python's str.lower(): Unicode lower case mapping per code point (one
// mapping in the whole range expands: U+0130 to "i" + U+0307).
std::string lower(std::string_view s) {
  static locale_t loc = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    bool ok = len > 0 && i + len <= s.size();
    char32_t cp = 0;
    if (ok) {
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
      out += s[i++];
      continue;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp);
    } else if (cp == 0x130) {
      out += "i\xCC\x87";
    } else {
      char32_t lc = loc ? static_cast<char32_t>(::towlower_l(static_cast<wint_t>(cp), loc)) : cp;
      out += text::to_utf8(lc);
    }
    i += len;
  }
  return out;
}

bool prefix_of(const std::vector<std::string>& whole, const std::vector<std::string>& head, bool ci) {
  if (head.size() > whole.size()) return false;
  for (std::size_t i = 0; i < head.size(); ++i) {
    if (ci ? lower(whole[i]) != lower(head[i]) : whole[i] != head[i]) return false;
  }
  return true;
}

}  // namespace

bool is_inside(const stdfs::path& p, const stdfs::path& folder) {
  return prefix_of(components(p), components(folder), false);
}

bool is_inside_ci(const stdfs::path& p, const stdfs::path& folder) {
  return prefix_of(components(p), components(folder), true);
}

bool equal_ci(const stdfs::path& a, const stdfs::path& b) {
  auto ca = components(a), cb = components(b);
  return ca.size() == cb.size() && prefix_of(ca, cb, true);
}

TempDir::TempDir(std::string_view prefix, const stdfs::path& parent) {
  stdfs::path base = parent;
  if (base.empty()) {
    std::error_code ec;
    base = stdfs::temp_directory_path(ec);
    if (ec) base = "/tmp";
  }
  std::string tmpl = (base / (std::string(prefix) + "XXXXXX")).native();
  if (!::mkdtemp(tmpl.data())) fail("cannot create temporary folder in", base);
  path_ = tmpl;  // mkdtemp makes it 0700
}

TempDir::~TempDir() {
  std::error_code ec;
  stdfs::remove_all(path_, ec);
}

std::string uuid4_hex() {
  unsigned char b[16];
  std::size_t got = 0;
  while (got < sizeof b) {
    ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw OSError(errno, "cannot read random bytes");
    }
    got += static_cast<std::size_t>(n);
  }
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

stdfs::path home_dir() {
  const char* h = std::getenv("HOME");
  if (h && *h) return stdfs::path(h);
  struct passwd pw {};
  struct passwd* res = nullptr;
  std::string buf(16384, '\0');
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &res) == 0 && res && res->pw_dir) {
    return stdfs::path(res->pw_dir);
  }
  return stdfs::path("/");
}

namespace win {

namespace {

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
        if (head == "\\\\?\\UNC\\") start = 8;
      }
      std::size_t i1 = p.find('\\', start);
      if (i1 == std::string::npos) return {p, "", ""};
      std::size_t i2 = p.find('\\', i1 + 1);
      if (i2 == std::string::npos) return {p, "", ""};
      return {p.substr(0, i2), "\\", p.substr(i2 + 1)};
    }
    return {"", "\\", p.substr(1)};
  }
  // Only a letter makes a drive: "1:" or "작:" is an ordinary name on Windows.
  char d0 = p.empty() ? '\0' : p[0];
  if (p.size() >= 2 && p[1] == ':' && ((d0 >= 'A' && d0 <= 'Z') || (d0 >= 'a' && d0 <= 'z'))) {
    if (p.size() > 2 && p[2] == '\\') return {p.substr(0, 2), "\\", p.substr(3)};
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
  if (out.root.empty() && !out.drive.empty() && out.drive[0] == '\\' && out.drive.back() != '\\') {
    std::size_t seps = 0;
    for (char c : out.drive) seps += c == '\\';
    // drive.split('\\') has seps + 1 pieces
    if (seps + 1 == 4) {
      std::size_t third = out.drive.find('\\', 2);
      std::string server = out.drive.substr(2, third - 2);
      if (server != "?" && server != ".") out.root = "\\";
    } else if (seps + 1 == 6) {
      out.root = "\\";
    }
  }
  std::size_t i = 0;
  const std::string& t = s.tail;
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
