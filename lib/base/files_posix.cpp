/*
 * Performs file work through direct system calls and turns failures into OSError with errno and
 * the path. Replacing writes and copies finish a temporary name beside the destination and then
 * rename it, so the destination never shows partial content. A move that must not replace tries
 * renameat2, then link and unlink, then a claimed placeholder, going on only when the error says
 * the method is unavailable. Because clean-up calls can overwrite errno, code that cleans up
 * before it reports saves the value first.
 */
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

// The default argument reads errno at the call, so a call without err must directly follow the
// failed system call.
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
    // Forgetting the number even when close fails keeps the destructor from closing it again, by
    // which time another open may have been given the same number.
    int r = ::close(fd);
    fd = -1;
    return r;
  }
};

void write_all(int fd, std::string_view bytes, const stdfs::path& p) {
  if (!write_fd(fd, bytes)) fail("cannot write", p);
}

// Returns 0, or -1 with errno set. Where the system call number is unknown it answers ENOSYS as an
// old kernel would, so the caller needs only one path to the fallbacks.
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
    // Removing the new name again leaves the file under its old name alone; errno is saved before
    // that second unlink can change it.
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
  // The size is only a hint for the allocation: reading goes on to end of file, so a file that
  // grows, or one that reports size 0, is still read whole.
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
  // A bare file name has no parent, and the folder is opened by name further down, so it must be
  // spelled out as ".".
  if (dir.empty()) dir = ".";
  stdfs::path tmp = dir / (".zl-" + uuid4_hex().substr(0, 16) + ".tmp");
  Fd f(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (f.fd < 0) fail("cannot create temporary file", tmp);
  try {
    // A replaced file keeps its permissions (a private file stays private).
    struct stat st {};
    // Done before any content is written, so the bytes of a private file never sit under wider
    // permissions. When p does not exist, the mode given by open and the umask stays.
    if (::stat(p.c_str(), &st) == 0) ::fchmod(f.fd, st.st_mode & 07777);
    write_all(f.fd, bytes, tmp);
    // The data must reach the disk before the rename; otherwise a crash could leave the new name
    // on an empty or partial file.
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
  // rename puts a folder only over an empty folder and a file only over a non-folder, so the
  // placeholder must be of the same kind as the source. lstat makes a symbolic link count as a
  // file, whatever it points to.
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
  // EEXIST is not among the unsupported errors, so an existing target is reported here and never
  // reaches a fallback.
  if (!unsupported(e)) fail("cannot move to", to, e);
  // EINVAL is also the answer for moving a folder into itself; the
  // fallbacks then fail with their own error, which is fine.
  struct stat st {};
  // Folders cannot be hard-linked, so they go straight to the placeholder. When lstat fails, dir
  // is false and link_move reports the reason, such as ENOENT.
  bool dir = ::lstat(from.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  if (!dir) {
    int le = link_move(from, to);
    if (le == 0) return;
    // Hard links refused by the file system (FAT, some network shares).
    if (le != EPERM && le != EOPNOTSUPP && le != ENOSYS && le != EMLINK) fail("cannot move to", to, le);
  }
  detail::rename_by_placeholder(from, to);
}

void copy_with_times(const stdfs::path& src, const stdfs::path& dst) {
  struct stat st {};
  // Taken before the copy, because reading src may itself change its access time.
  if (::stat(src.c_str(), &st) != 0) throw zl::OSError(errno, "cannot read " + src.string());
  stdfs::path tmp = dst.parent_path() / ("." + dst.filename().string() + "." + zl::fs::uuid4_hex().substr(0, 12) + ".tmp");
  std::error_code ec;
  stdfs::copy_file(src, tmp, stdfs::copy_options::overwrite_existing, ec);
  if (ec) {
    int code = ec.value();  // before the clean-up reuses ec
    stdfs::remove(tmp, ec);
    throw zl::OSError(code ? code : EIO, "cannot copy to " + dst.string());
  }
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  int e = 0;
  // The times are set after the content, since writing would change them, and the rename comes
  // last, so dst appears with its mode and times already in place. The first failing call stops
  // the chain and its errno is kept.
  if (::chmod(tmp.c_str(), st.st_mode & 07777) != 0 || ::utimensat(AT_FDCWD, tmp.c_str(), times, 0) != 0 ||
      ::rename(tmp.c_str(), dst.c_str()) != 0)
    e = errno;
  if (e) {
    ::unlink(tmp.c_str());
    throw zl::OSError(e, "cannot copy to " + dst.string());
  }
}

const std::string_view NEWLINE = "\n";

bool is_inside_native(const stdfs::path& p, const stdfs::path& folder) { return is_inside(p, folder); }

bool lexists(const stdfs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

bool is_own(const stdfs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && st.st_uid == ::geteuid();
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
  // Splits text at '/', dropping empty pieces ("a//b/" gives a, b), and puts the pieces ahead of
  // what is still to do, so a link's target is walked before the components that followed the
  // link.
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
      // "/a/b" becomes "/a"; for "/a" or "/" the slash at 0 is kept, so the path never becomes
      // empty. Links before this point are already replaced, so ".." leaves the real folder.
      path.erase(k == 0 ? 1 : k);
      continue;
    }
    std::string next = path == "/" ? "/" + name : path + "/" + name;
    struct stat st {};
    // A component that does not exist is kept as written, and so are those after it, which lets a
    // path be resolved before it is created.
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
      // readlink cuts a long target silently, so a completely filled buffer may be incomplete. A
      // target of 300 bytes returns 256 at first, then fits after doubling to 512.
      if (static_cast<std::size_t>(n) < target.size()) {
        target.resize(static_cast<std::size_t>(n));
        break;
      }
      target.resize(target.size() * 2);
    }
    // A relative target starts from the folder holding the link, as path has not taken in the
    // link's name. With path "/a", link b to "../c" and d still to do, the result is "/c/d".
    if (!target.empty() && target[0] == '/') path = "/";
    push_front_components(target);
  }
  return stdfs::path(path);
}

TempDir::TempDir(std::string_view prefix, const stdfs::path& parent) {
  stdfs::path base = parent;
  if (base.empty()) {
    std::error_code ec;
    base = stdfs::temp_directory_path(ec);
    if (ec) base = "/tmp";
  }
  std::string tmpl = (base / (std::string(prefix) + "XXXXXX")).native();
  // mkdtemp writes the chosen name over the six X characters in tmpl itself.
  if (!::mkdtemp(tmpl.data())) fail("cannot create temporary folder in", base);
  path_ = tmpl;  // mkdtemp makes it 0700
}

TempDir::~TempDir() {
  std::error_code ec;
  stdfs::remove_all(path_, ec);
}

namespace detail {

char32_t lower_cp(char32_t cp) {
  // Created once and kept for the life of the process, so the result does not depend on the
  // program's current locale. If it cannot be created, characters come back unchanged.
  static locale_t loc = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc ? static_cast<char32_t>(::towlower_l(static_cast<wint_t>(cp), loc)) : cp;
}

void random_bytes(unsigned char* b, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::getrandom(b + got, size - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw OSError(errno, "cannot read random bytes");
    }
    // getrandom may deliver fewer bytes than asked, so the loop continues behind those already
    // received.
    got += static_cast<std::size_t>(n);
  }
}

}  // namespace detail

stdfs::path home_dir() {
  const char* h = std::getenv("HOME");
  // An empty HOME counts as unset.
  if (h && *h) return stdfs::path(h);
  struct passwd pw {};
  struct passwd* res = nullptr;
  std::string buf(16384, '\0');
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &res) == 0 && res && res->pw_dir) {
    // pw_dir points into buf, so the path is built before buf goes away.
    return stdfs::path(res->pw_dir);
  }
  return stdfs::path("/");
}

}  // namespace zl::fs
