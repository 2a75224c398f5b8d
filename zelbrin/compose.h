// New report documents from a small Markdown dialect: an A4 page, seven
// character styles in one of two font pairs, headings, bullets in four
// depths, numbered items, pipe tables, bold lines and plain paragraphs.
//
// _Doc is the report builder (one per composition); compose reads the
// Markdown line by line into it and saves the result. Nothing outlives a
// call, so overlapping calls with different output paths are independent.
#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/hwpx/hwpx.h"

namespace compose {

// HWP units per millimetre; lengths are converted with truncation toward
// zero, so 210 mm is 59527.
inline constexpr double MM = 283.465;
long long _hwp(double mm);

// Report style name -> (body font, heading font). Any other name, the empty
// one included, takes the pair of "보고서".
inline const std::map<std::string, std::pair<std::string, std::string>, std::less<>> FONTS = {
    {"보고서", {"함초롬바탕", "함초롬돋움"}},
    {"깔끔", {"맑은 고딕", "맑은 고딕"}},
};

// Limits of one Markdown text: characters (code points as received),
// columns of one table, cells (rows x columns) of one table.
inline constexpr std::size_t MAX_CHARS = 300000;
inline constexpr std::size_t MAX_COLS = 30;
inline constexpr std::size_t MAX_CELLS = 3000;

// Bullet glyphs by depth; the deepest depth is 3.
inline const std::vector<std::string> BULLETS = {"□", "○", "-", "·"};

// The two refusals, shown to the user word for word.
inline constexpr std::string_view TOO_LONG = "글이 너무 깁니다 (최대 300,000자). 나눠서 만들어 주세요.";
inline constexpr std::string_view TABLE_TOO_BIG = "표가 너무 큽니다 (열 30개, 칸 3000개까지). 표를 나눠 주세요.";

// The report builder: one new document with the page set up and the seven
// character styles made, written to from top to bottom.
class _Doc {
 public:
  // Failures of the document library propagate unchanged.
  explicit _Doc(const std::string& style);

  // One paragraph of `text` (written unchanged) in the character style
  // `key` ("title", "h2", "h3", "body", "bold", "cell", "cellh"). The format
  // gets alignment "JUSTIFY" and indent 0 where the caller left them unset.
  // The very first call on the blank document writes into its empty first
  // paragraph instead of starting after an empty line.
  zl::hwpx::Paragraph para(const std::string& text, const std::string& key = "body",
                           zl::hwpx::ParagraphFormat fmt = {});

  // A table across the text width: `rows` (at least one; lengths may differ,
  // short rows get empty cells), the first row bold in the heading font and
  // shaded; one empty "body" paragraph follows it.
  void table(const std::vector<std::vector<std::string>>& rows);

  zl::hwpx::Document d;
  // Character style key -> id in the document.
  std::map<std::string, std::string> cs;

 private:
  bool _first = true;
};

// Composes `markdown` into a new report saved at `out_path` and returns
// `out_path`. zl::ValueError with TOO_LONG (checked before anything else)
// or TABLE_TOO_BIG (for the first table past a limit); after a refusal
// nothing is written. Other failures propagate unchanged.
std::filesystem::path compose(const std::string& markdown, const std::filesystem::path& out_path,
                              const std::string& style = "보고서");

// The cell texts of one table line: trimmed, one leading and one trailing
// "|" dropped, split at every "|", each piece trimmed. Never empty.
std::vector<std::string> _cells(std::string_view line);

}  // namespace compose
