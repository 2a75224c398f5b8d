// The file helpers on Windows: every system call in UTF-16 ("W" functions),
// long paths through the \\?\ form, the never-replacing rename by
// MoveFileExW without MOVEFILE_REPLACE_EXISTING, resolution through the
// final path of a handle.
#define _CRT_RAND_S
#include <stdlib.h>

#include "lib/base/files.h"

#include <cerrno>
#include <cwchar>
#include <string>

#include "lib/base/errors.h"
#include "lib/base/winapi.h"

namespace zl::fs {

namespace {

using win32::Handle;

[[noreturn]] void fail(const std::string& what, const stdfs::path& p, DWORD e = ::GetLastError()) {
  win32::fail(what + " '" + p.string() + "'", e);
}

bool is_sep(wchar_t c) { return c == L'\\' || c == L'/'; }

std::wstring sys(const stdfs::path& p) { return win32::sys_path(p); }

void write_all(HANDLE h, std::string_view bytes, const stdfs::path& p) {
  while (!bytes.empty()) {
    DWORD n = 0;
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
    if (!::WriteFile(h, bytes.data(), want, &n, nullptr)) fail("cannot write", p);
    bytes.remove_prefix(n);
  }
}

Handle create(const stdfs::path& p, DWORD access, DWORD disposition, DWORD flags = FILE_ATTRIBUTE_NORMAL) {
  return Handle(::CreateFileW(sys(p).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              disposition, flags, nullptr));
}

// The final path of what exists at `p` (links and junctions followed, short
// names written out), or nothing when it cannot be opened.
bool final_path(const std::wstring& p, std::wstring& out) {
  Handle h(::CreateFileW(sys(stdfs::path(p)).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return h.ok() && win32::final_path(h.h, out);
}

std::wstring env(const wchar_t* name) {
  DWORD n = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return {};
  std::wstring v(n, L'\0');
  n = ::GetEnvironmentVariableW(name, v.data(), n);
  v.resize(n);
  return v;
}

}  // namespace

std::string read_file(const stdfs::path& p) {
  Handle f = create(p, GENERIC_READ, OPEN_EXISTING);
  if (!f.ok()) fail("cannot open", p);
  std::string out;
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(f.h, &size) && size.QuadPart > 0) out.reserve(static_cast<std::size_t>(size.QuadPart));
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(f.h, buf, sizeof buf, &n, nullptr)) fail("cannot read", p);
    if (n == 0) break;
    out.append(buf, n);
  }
  return out;
}

void write_file(const stdfs::path& p, std::string_view bytes) {
  // Opened, truncated and written in place, like open(O_TRUNC).
  Handle f = create(p, GENERIC_WRITE, OPEN_ALWAYS);
  if (!f.ok()) fail("cannot open for writing", p);
  if (!::SetEndOfFile(f.h)) fail("cannot write", p);
  write_all(f.h, bytes, p);
  if (!::CloseHandle(f.release())) fail("cannot write", p);
}

void write_atomic(const stdfs::path& p, std::string_view bytes) {
  stdfs::path dir = p.parent_path();
  if (dir.empty()) dir = ".";
  stdfs::path tmp = dir / (".zl-" + uuid4_hex().substr(0, 16) + ".tmp");
  Handle f = create(tmp, GENERIC_WRITE, CREATE_NEW);
  if (!f.ok()) fail("cannot create temporary file", tmp);
  try {
    write_all(f.h, bytes, tmp);
    if (!::FlushFileBuffers(f.h)) fail("cannot flush", tmp);
    if (!::CloseHandle(f.release())) fail("cannot write", tmp);
    // One step that replaces: readers see the old file or the new one.
    if (!::MoveFileExW(sys(tmp).c_str(), sys(p).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      fail("cannot replace", p);
  } catch (...) {
    f.reset();
    ::DeleteFileW(sys(tmp).c_str());
    throw;
  }
}

void rename_noreplace(const stdfs::path& from, const stdfs::path& to) {
  // Without MOVEFILE_REPLACE_EXISTING the system refuses an existing target
  // (a link, dangling or not, included) in the same step as the move.
  if (!::MoveFileExW(sys(from).c_str(), sys(to).c_str(), MOVEFILE_WRITE_THROUGH)) fail("cannot move to", to);
}

void copy_with_times(const stdfs::path& src, const stdfs::path& dst) {
  stdfs::path tmp = dst.parent_path() / ("." + dst.filename().string() + "." + uuid4_hex().substr(0, 12) + ".tmp");
  std::wstring wtmp = sys(tmp);
  // CopyFileW keeps the content, the attributes and the modification time;
  // the access time is set after.
  if (!::CopyFileW(sys(src).c_str(), wtmp.c_str(), TRUE)) fail("cannot copy to", dst);
  try {
    Handle s = create(src, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    Handle t = create(tmp, FILE_WRITE_ATTRIBUTES, OPEN_EXISTING);
    FILETIME atime{}, mtime{};
    if (!s.ok() || !::GetFileTime(s.h, nullptr, &atime, &mtime)) fail("cannot read", src);
    if (!t.ok() || !::SetFileTime(t.h, nullptr, &atime, &mtime)) fail("cannot copy to", dst);
    t.reset();
    if (!::MoveFileExW(wtmp.c_str(), sys(dst).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      fail("cannot copy to", dst);
  } catch (...) {
    ::DeleteFileW(wtmp.c_str());
    throw;
  }
}

const std::string_view NEWLINE = "\r\n";

bool is_inside_native(const stdfs::path& p, const stdfs::path& folder) { return is_inside_ci(p, folder); }

bool lexists(const stdfs::path& p) {
  // Reparse points (links, junctions) are not followed: a dangling one exists.
  return ::GetFileAttributesW(sys(p).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool is_own(const stdfs::path&) {
  // The user's temporary folder is private to the user (as TempDir relies on).
  return true;
}

stdfs::path resolve(const stdfs::path& p) {
  std::wstring w = p.native();
  if (w.empty()) w = L".";
  DWORD n = ::GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) fail("cannot resolve", p);
  std::wstring full(n, L'\0');
  n = ::GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
  full.resize(n);
  // The longest part that exists gets its final path; the rest is appended
  // as written (already folded by GetFullPathNameW).
  std::wstring head = full, tail;
  for (;;) {
    std::wstring fin;
    if (final_path(head, fin)) {
      if (!tail.empty()) {
        if (!fin.empty() && !is_sep(fin.back())) fin += L'\\';
        fin += tail;
      }
      return stdfs::path(fin);
    }
    std::size_t cut = head.find_last_of(L"\\/");
    std::wstring root = stdfs::path(head).root_path().native();
    if (cut == std::wstring::npos || head.size() <= root.size()) break;
    std::wstring name = head.substr(cut + 1);
    tail = tail.empty() ? name : name + L"\\" + tail;
    head.erase(cut < root.size() ? root.size() : cut);
  }
  return stdfs::path(win32::dos_path(full));
}

TempDir::TempDir(std::string_view prefix, const stdfs::path& parent) {
  stdfs::path base = parent;
  if (base.empty()) {
    std::error_code ec;
    base = stdfs::temp_directory_path(ec);
    if (ec) fail("cannot find the temporary folder", base, ERROR_PATH_NOT_FOUND);
  }
  // The user's temporary folder is private to the user already.
  for (int tries = 0;; ++tries) {
    stdfs::path cand = base / (std::string(prefix) + uuid4_hex().substr(0, 12));
    if (::CreateDirectoryW(sys(cand).c_str(), nullptr)) {
      path_ = cand;
      return;
    }
    if (::GetLastError() != ERROR_ALREADY_EXISTS || tries > 100) fail("cannot create temporary folder in", base);
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  stdfs::remove_all(path_, ec);
}

namespace detail {

char32_t lower_cp(char32_t cp) {
  if (cp > 0xFFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return cp;
  wchar_t in = static_cast<wchar_t>(cp), out = in;
  if (::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, &in, 1, &out, 1, nullptr, nullptr, 0) != 1) return cp;
  return out;
}

void random_bytes(unsigned char* b, std::size_t size) {
  for (std::size_t i = 0; i < size;) {
    unsigned int r = 0;
    if (::rand_s(&r) != 0) throw OSError(EIO, "cannot read random bytes");
    for (int k = 0; k < 4 && i < size; ++k, ++i) b[i] = static_cast<unsigned char>(r >> (8 * k));
  }
}

}  // namespace detail

stdfs::path home_dir() {
  // As Python's Path.home() finds it.
  std::wstring h = env(L"USERPROFILE");
  if (!h.empty()) return stdfs::path(h);
  std::wstring drive = env(L"HOMEDRIVE"), path = env(L"HOMEPATH");
  if (!path.empty()) return stdfs::path(drive + path);
  throw OSError(ENOENT, "cannot find the home folder (USERPROFILE is not set)");
}

}  // namespace zl::fs
