/*
 * Turns the Win32 view of text, paths and errors into the library's own, and makes the C++ runtime
 * read narrow path text as UTF-8. Failures pass through fail(), which pairs the errno chosen by
 * errno_of() with the system's message converted by narrow(). Paths go out through sys_path(), and
 * come back from an open handle through final_path(), which hands its result to dos_path(). The
 * codecvt members at the end do their own decoding and encoding and report bad input through a
 * result code, since that is the interface the standard library calls.
 */
#include "lib/base/winapi.h"

#include <algorithm>
#include <cerrno>
#include <locale>

namespace zl::win32 {

// Converts in two passes: the first call, with no buffer, only returns the number of UTF-16 units,
// the second fills a string of exactly that size. Empty text returns early because the system call
// treats a length of 0 as an error.
std::wstring wide(std::string_view s) {
  if (s.empty()) return {};
  // MB_ERR_INVALID_CHARS makes a malformed sequence fail the call; without it the system would put
  // replacement characters in and the count would look valid.
  int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()), nullptr, 0);
  if (n <= 0) throw OSError(EILSEQ, "text is not UTF-8");
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// Sizes first and then fills, as wide() does. The lengths are passed explicitly, so the view needs
// no terminating null and none is counted in the result.
std::string narrow(std::wstring_view w) {
  if (w.empty()) return {};
  // A lone surrogate (possible in NTFS names) becomes U+FFFD here.
  int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) throw OSError(EILSEQ, "cannot convert UTF-16 text");
  std::string s(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

// Several Windows codes share one errno, so the mapping cannot be reversed: a sharing violation
// and a denied access both give EACCES. fail() puts the Windows number in its message, which keeps
// such cases apart for a reader.
int errno_of(DWORD e) {
  switch (e) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_MOD_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_CANNOT_MAKE:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_BAD_EXE_FORMAT:
      return ENOEXEC;
    case ERROR_CANT_RESOLVE_FILENAME:  // links that lead round in a loop
      return ELOOP;
    case ERROR_NOT_SUPPORTED:
    case ERROR_CALL_NOT_IMPLEMENTED:
      return ENOSYS;
    default:
      return EIO;
  }
}

namespace {
bool is_sep(wchar_t c) { return c == L'\\' || c == L'/'; }
}  // namespace

std::wstring sys_path(const std::filesystem::path& p) {
  const std::wstring& w = p.native();
  if (w.size() < 240 || w.rfind(L"\\\\?\\", 0) == 0) return w;
  // With no buffer the call returns the size needed including the terminating null; the second
  // call returns the length without it, and the resize trims the string to that.
  DWORD n = ::GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return w;
  std::wstring full(n, L'\0');
  n = ::GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
  full.resize(n);
  // Two leading separators mean a network path or a device path. For a network path
  // \\server\share\x the two are cut off and the result is \\?\UNC\server\share\x.
  if (full.size() >= 2 && is_sep(full[0]) && is_sep(full[1])) {
    if (full.size() > 2 && (full[2] == L'?' || full[2] == L'.')) return full;  // a device path already
    return L"\\\\?\\UNC\\" + full.substr(2);
  }
  return L"\\\\?\\" + full;
}

std::wstring dos_path(std::wstring w) {
  if (w.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + w.substr(8);
  // In \\?\C:\x the drive letter is at index 4 and the colon at index 5. Other names, such as
  // \\?\Volume{...}, have no drive form and keep their prefix.
  if (w.rfind(L"\\\\?\\", 0) == 0 && w.size() >= 6 && w[5] == L':') return w.substr(4);
  return w;
}

// Leaves `out` untouched when it returns false, so a caller must test the result before using the
// text.
bool final_path(HANDLE h, std::wstring& out) {
  DWORD n = ::GetFinalPathNameByHandleW(h, nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n == 0) return false;
  std::wstring buf(n, L'\0');
  n = ::GetFinalPathNameByHandleW(h, buf.data(), n, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  // On success the count excludes the null and is therefore smaller than the buffer. A count that
  // is not smaller means the path no longer fitted, for instance after a rename between the two
  // calls.
  if (n == 0 || n >= buf.size()) return false;
  buf.resize(n);
  out = dos_path(std::move(buf));
  return true;
}

void fail(const std::string& what, DWORD e) {
  wchar_t* msg = nullptr;
  // The system allocates the buffer, which is why LocalFree follows. IGNORE_INSERTS leaves
  // placeholders such as %1 as text, because there are no arguments here to fill them.
  DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, e, 0, reinterpret_cast<wchar_t*>(&msg), 0, nullptr);
  std::string sys;
  if (n && msg) {
    // A failed conversion must not replace the error being reported; the message then carries only
    // the number, and the buffer is still freed.
    try {
      sys = narrow(std::wstring_view(msg, n));
    } catch (...) {
    }
    ::LocalFree(msg);
  }
  while (!sys.empty() && (sys.back() == '\n' || sys.back() == '\r' || sys.back() == ' ' || sys.back() == '.')) sys.pop_back();
  // System messages end in a full stop and a line break, trimmed above so that the text closes
  // neatly, as in "open x (Windows error 5: Access is denied)".
  std::string text = what + " (Windows error " + std::to_string(e) + (sys.empty() ? "" : ": " + sys) + ")";
  throw OSError(errno_of(e), text);
}

}  // namespace zl::win32

// The program's narrow text is UTF-8 on Windows too. libstdc++ turns a
// path's narrow text into UTF-16 (and back) through this facet, whose
// library form follows the C runtime's ANSI code page; with these members
// in its place a path made of UTF-8 text names the file the text names, and
// path::string() gives UTF-8. (They replace the library's whole member file,
// so a second definition would fail the link, never pass silently.)
namespace std {

namespace {

constexpr bool is_cont(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

// Decodes whole characters only. On every exit from_next and to_next stand just after the last
// complete character, so a caller can go on from there, and the state argument is not needed.
codecvt_base::result codecvt<wchar_t, char, mbstate_t>::do_in(state_type&, const extern_type* from,
                                                             const extern_type* from_end, const extern_type*& from_next,
                                                             intern_type* to, intern_type* to_end,
                                                             intern_type*& to_next) const {
  result r = ok;
  while (from < from_end) {
    auto b = static_cast<unsigned char>(*from);
    // The leading bits of the first byte give the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx
    // is 3, 11110xxx is 4. A stray continuation byte gives 0 and is an error.
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (len == 0) {
      r = error;
      break;
    }
    if (static_cast<std::size_t>(from_end - from) < len) {
      r = partial;
      break;
    }
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    bool bad = false;
    for (std::size_t k = 1; k < len; ++k) {
      auto c = static_cast<unsigned char>(from[k]);
      if (!is_cont(c)) bad = true;
      cp = (cp << 6) | (c & 0x3F);
    }
    // The smallest code point for each length, indexed by length. It rejects overlong forms: C0 80
    // decodes to 0, which is below the 0x80 a two-byte sequence must reach.
    static constexpr char32_t MIN[] = {0, 0, 0x80, 0x800, 0x10000};
    if (bad || cp < MIN[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      r = error;
      break;
    }
    std::size_t units = cp > 0xFFFF ? 2 : 1;
    if (static_cast<std::size_t>(to_end - to) < units) {
      r = partial;
      break;
    }
    if (units == 2) {
      // U+1F600 leaves 0xF600 here, which splits into 0x3D and 0x200 and so gives the pair D83D
      // DE00.
      cp -= 0x10000;
      *to++ = static_cast<wchar_t>(0xD800 + (cp >> 10));
      *to++ = static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
    } else {
      *to++ = static_cast<wchar_t>(cp);
    }
    from += len;
  }
  from_next = from;
  to_next = to;
  return r;
}

// Encodes UTF-16 as UTF-8 with the same stopping rules as do_in. A high surrogate at the very end
// is partial, since its other half may still come, while a wrongly paired one is an error.
codecvt_base::result codecvt<wchar_t, char, mbstate_t>::do_out(state_type&, const intern_type* from,
                                                              const intern_type* from_end,
                                                              const intern_type*& from_next, extern_type* to,
                                                              extern_type* to_end, extern_type*& to_next) const {
  result r = ok;
  while (from < from_end) {
    char32_t cp = static_cast<char16_t>(*from);
    std::size_t units = 1;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (from_end - from < 2) {
        r = partial;
        break;
      }
      char32_t lo = static_cast<char16_t>(from[1]);
      if (lo < 0xDC00 || lo > 0xDFFF) {
        r = error;
        break;
      }
      cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
      units = 2;
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      r = error;
      break;
    }
    // The character is built here first and copied only when all its bytes fit, so the output
    // never ends in half a sequence. U+D55C, for example, becomes ED 95 9C.
    char buf[4];
    std::size_t n;
    if (cp < 0x80) {
      buf[0] = static_cast<char>(cp);
      n = 1;
    } else if (cp < 0x800) {
      buf[0] = static_cast<char>(0xC0 | (cp >> 6));
      buf[1] = static_cast<char>(0x80 | (cp & 0x3F));
      n = 2;
    } else if (cp < 0x10000) {
      buf[0] = static_cast<char>(0xE0 | (cp >> 12));
      buf[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      buf[2] = static_cast<char>(0x80 | (cp & 0x3F));
      n = 3;
    } else {
      buf[0] = static_cast<char>(0xF0 | (cp >> 18));
      buf[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      buf[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      buf[3] = static_cast<char>(0x80 | (cp & 0x3F));
      n = 4;
    }
    if (static_cast<std::size_t>(to_end - to) < n) {
      r = partial;
      break;
    }
    for (std::size_t k = 0; k < n; ++k) *to++ = buf[k];
    from += units;
  }
  from_next = from;
  to_next = to;
  return r;
}

int codecvt<wchar_t, char, mbstate_t>::do_encoding() const throw() {
  return 0;  // variable width
}

int codecvt<wchar_t, char, mbstate_t>::do_max_length() const throw() {
  return 4;
}

// Runs do_in into a scratch buffer and counts the bytes it took. A character that needs a
// surrogate pair is not split: with `max` 1 it counts as 0 bytes.
int codecvt<wchar_t, char, mbstate_t>::do_length(state_type& st, const extern_type* from, const extern_type* end,
                                                 size_t max) const {
  // How many bytes make at most `max` UTF-16 units.
  std::wstring units(max, L'\0');
  const extern_type* next = from;
  intern_type* to_next = units.data();
  do_in(st, from, end, next, units.data(), units.data() + max, to_next);
  return static_cast<int>(next - from);
}

}  // namespace std
