// Regular expressions over PCRE2 (UTF, UCP), so that patterns can be written
// exactly as Python's `re` would read them:
//   \s / \S   -> our white-space set (zl::text::is_space), not PCRE2's;
//   .         -> anything but a line feed (DOTALL flag: anything);
//   $         -> end, or before a final line feed (MULTILINE flag: each line);
//   \d        -> any Unicode decimal digit; \w Unicode word characters.
// Offsets are byte offsets into the subject (zl::text::cp_index converts).
// A match-limit or other matching failure (also a subject that is not valid
// UTF-8, or a start inside a character) throws zl::RuntimeError, never
// "no match".
#pragma once
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zl::rx {

enum Flags : unsigned {
  NONE = 0,
  IGNORECASE = 1u << 0,
  MULTILINE = 1u << 1,
  DOTALL = 1u << 2,
};

class Regex;

// `s` as a pattern that matches exactly `s` (Python re.escape): every ASCII
// character that is neither a letter, a digit nor "_" gets a backslash.
std::string escape(std::string_view s);

struct Match {
  std::string_view subject;
  // (start, end) byte offsets per group, group 0 the whole match; -1 unset.
  std::vector<std::pair<std::ptrdiff_t, std::ptrdiff_t>> spans;
  std::shared_ptr<const std::vector<std::string>> names;  // index -> group name ("" if none)

  bool has(int g) const { return g < (int)spans.size() && spans[g].first >= 0; }
  // "" when unset; zl::ValueError for a group the pattern does not have.
  std::string group(int g = 0) const;
  std::string group(std::string_view name) const;
  std::ptrdiff_t start(int g = 0) const { return spans[g].first; }
  std::ptrdiff_t end(int g = 0) const { return spans[g].second; }
  int group_count() const { return (int)spans.size() - 1; }
};

class Regex {
 public:
  // Throws zl::ValueError when the pattern does not compile.
  explicit Regex(std::string_view pattern, unsigned flags = NONE);
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  const std::string& pattern() const { return pattern_; }

  // Anchored at pos (Python re.match).
  std::optional<Match> match(std::string_view s, std::size_t pos = 0) const;
  // Anywhere from pos (re.search).
  std::optional<Match> search(std::string_view s, std::size_t pos = 0) const;
  // Whole subject (re.fullmatch).
  std::optional<Match> fullmatch(std::string_view s) const;
  // Non-overlapping matches, empty matches handled as Python does.
  std::vector<Match> finditer(std::string_view s) const;
  // re.split (captured groups included in the result, as Python does).
  std::vector<std::string> split(std::string_view s, int maxsplit = 0) const;
  // re.sub with a literal replacement (no group references); count 0 = all.
  std::string sub(std::string_view repl, std::string_view s, int count = 0) const;

 private:
  struct Impl;
  std::string pattern_;
  std::unique_ptr<Impl> impl_;
};

// A fixed pattern compiled at its first use (once, from any thread), for
// constants at namespace scope: a program that never uses one never compiles
// it, and none is compiled while the program starts. Reads like a Regex and
// passes as one; a pattern that does not compile throws at its first use.
class LazyRegex {
 public:
  explicit LazyRegex(std::string pattern, unsigned flags = NONE)
      : pattern_(std::move(pattern)), flags_(flags) {}
  LazyRegex(const LazyRegex&) = delete;
  LazyRegex& operator=(const LazyRegex&) = delete;

  const Regex& get() const;
  operator const Regex&() const { return get(); }

  const std::string& pattern() const { return pattern_; }
  std::optional<Match> match(std::string_view s, std::size_t pos = 0) const {
    return get().match(s, pos);
  }
  std::optional<Match> search(std::string_view s, std::size_t pos = 0) const {
    return get().search(s, pos);
  }
  std::optional<Match> fullmatch(std::string_view s) const { return get().fullmatch(s); }
  std::vector<Match> finditer(std::string_view s) const { return get().finditer(s); }
  std::vector<std::string> split(std::string_view s, int maxsplit = 0) const {
    return get().split(s, maxsplit);
  }
  std::string sub(std::string_view repl, std::string_view s, int count = 0) const {
    return get().sub(repl, s, count);
  }

 private:
  std::string pattern_;
  unsigned flags_;
  mutable std::once_flag once_;
  mutable std::optional<Regex> re_;
};

}  // namespace zl::rx
