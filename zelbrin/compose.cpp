// The Markdown composer: reads the dialect line by line into the report
// builder and saves the document once at the end.
#include "zelbrin/compose.h"

#include <algorithm>

#include "lib/base/errors.h"
#include "lib/base/regex.h"
#include "lib/base/text.h"

namespace compose {

namespace text = zl::text;
using zl::hwpx::ParagraphFormat;

namespace {

const zl::rx::Regex& bullet_rx() {
  static const zl::rx::Regex r(R"(^\s*[-*]\s+)");
  return r;
}
const zl::rx::Regex& numbered_rx() {
  static const zl::rx::Regex r(R"(^\s*\d+[.)]\s+)");
  return r;
}
const zl::rx::Regex& separator_rx() {
  static const zl::rx::Regex r(R"(\|?[\s:\-|]+\|?)");
  return r;
}

constexpr double LINE_SPACING = 160;

// Depth of an item: leading space characters (only U+0020) halved, at most
// the deepest bullet depth.
std::size_t depth_of(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && line[n] == ' ') ++n;
  return std::min(n / 2, BULLETS.size() - 1);
}

double indent_of(std::size_t depth) { return 4.0 + 6.0 * static_cast<double>(depth); }

// A whole line between "**" marks is bold and loses the asterisks at its
// ends; any other line loses every "**" and stays plain.
std::pair<std::string, bool> emphasis(const std::string& s) {
  const bool bold = text::starts_with(s, "**") && text::ends_with(s, "**");
  return {bold ? text::strip(s, "*") : text::replace_all(s, "**", ""), bold};
}

struct Heading {
  std::string_view marker;
  const char* key;
  ParagraphFormat fmt;
};

const Heading HEADINGS[] = {
    {"# ", "title", {"CENTER", std::nullopt, std::nullopt, 12.0, std::nullopt}},
    {"## ", "h2", {std::nullopt, std::nullopt, 10.0, 4.0, std::nullopt}},
    {"### ", "h3", {std::nullopt, std::nullopt, 6.0, 2.0, std::nullopt}},
};

}  // namespace

std::vector<std::string> _cells(std::string_view line) {
  std::string s = text::strip(line);
  if (text::starts_with(s, "|")) s.erase(0, 1);
  if (text::ends_with(s, "|")) s.pop_back();
  std::vector<std::string> out = text::split(s, "|");
  for (std::string& c : out) c = text::strip(c);
  return out;
}

std::filesystem::path compose(const std::string& markdown, const std::filesystem::path& out_path,
                              const std::string& style) {
  if (text::length(markdown) > MAX_CHARS) throw zl::ValueError(std::string(TOO_LONG));
  _Doc doc(style);
  const std::vector<std::string> lines = text::split(text::replace_all(markdown, "\r\n", "\n"), "\n");

  std::size_t i = 0;
  while (i < lines.size()) {
    const std::string line = text::rstrip(lines[i]);
    const std::string s = text::strip(line);

    if (text::starts_with(s, "|")) {
      std::vector<std::vector<std::string>> rows;
      for (; i < lines.size(); ++i) {
        const std::string t = text::strip(lines[i]);
        if (!text::starts_with(t, "|")) break;
        if (!separator_rx().fullmatch(t)) rows.push_back(_cells(lines[i]));
      }
      if (rows.empty()) continue;  // separator rows only
      std::size_t cols = 0;
      for (const auto& r : rows) cols = std::max(cols, r.size());
      if (cols > MAX_COLS || rows.size() * cols > MAX_CELLS) throw zl::ValueError(std::string(TABLE_TOO_BIG));
      doc.table(rows);
      continue;  // the line that ended the block gets every test in its turn
    }

    ++i;
    if (s.empty()) continue;

    const Heading* h = nullptr;
    for (const Heading& cand : HEADINGS)
      if (text::starts_with(s, cand.marker)) h = &cand;
    if (h) {
      doc.para(text::strip(std::string_view(s).substr(h->marker.size())), h->key, h->fmt);
    } else if (auto m = bullet_rx().match(line)) {
      const std::size_t depth = depth_of(line);
      auto [body, bold] = emphasis(line.substr(static_cast<std::size_t>(m->end())));
      doc.para(BULLETS[depth] + " " + body, bold ? "bold" : "body",
               {std::nullopt, indent_of(depth), std::nullopt, std::nullopt, LINE_SPACING});
    } else if (numbered_rx().match(line)) {
      // The number stays as typed: items are not renumbered.
      doc.para(text::replace_all(s, "**", ""), "body",
               {std::nullopt, indent_of(depth_of(line)), std::nullopt, std::nullopt, LINE_SPACING});
    } else {
      auto [body, bold] = emphasis(s);
      doc.para(body, bold ? "bold" : "body",
               {std::nullopt, std::nullopt, std::nullopt, std::nullopt, LINE_SPACING});
    }
  }

  doc.d.save_to_path(out_path);
  return out_path;
}

}  // namespace compose
