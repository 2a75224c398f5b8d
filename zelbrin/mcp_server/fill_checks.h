// The check the tool server runs on a document it produced: the package
// comparison against the file it was made from, then the page push check on
// page measures of both files.
#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <optional>
#include <vector>

#include "fill/integrity.h"
#include "lib/base/json.h"

namespace mcp_server {

// Page measures of files, made in one go, one per file in their order: the
// bridge's "pages" list, or nothing where the measurement failed (the bridge
// client's _bottoms).
using PageMeasures = std::vector<std::optional<zl::json::Json>>;
using MeasurePages = std::function<PageMeasures(const std::vector<std::string>&)>;

// The lines of one check with their origin.
struct CheckedProblems {
  integrity::ProblemList lines;  // comparison lines first, then page lines
  // Per line: a page-push line of the page check ("<n>쪽 밀림"), the only
  // kind a fill may forgive. Set from the page check's own result, never
  // read out of the text (an entry name in a comparison line can hold any
  // text).
  std::vector<bool> pushed;
  // The measure of out as the page check took it (a later check of out
  // takes it from here); nothing when it failed or was not made.
  std::optional<zl::json::Json> out_pages;
};

// Comparison lines (allowed: the cells that may differ; none: no cell may),
// then the page push lines on the measures of orig and out, made together by
// one call of `bottoms` (default: the bridge's "bottoms", one run). A
// comparison refused by the package guard gives the single line
// "검사 거부: <reason>" and no measurement is made. Other failures of the
// comparison propagate before any page is measured.
CheckedProblems _check_problems(const std::string& orig, const std::string& out,
                                const std::optional<integrity::AllowedCells>& allowed = std::nullopt,
                                const MeasurePages& bottoms = {});
// The same with both packages already in memory: `orig_pkg` and `out_pkg`
// hold the archives of the files `orig` and `out` (the comparison reads
// them; the page measures are made on the files).
CheckedProblems _check_problems(const std::string& orig, const std::string& out,
                                const integrity::Package& orig_pkg, const integrity::Package& out_pkg,
                                const std::optional<integrity::AllowedCells>& allowed,
                                const MeasurePages& bottoms = {});
// The lines alone.
integrity::ProblemList _format_problems(const std::string& orig, const std::string& out,
                                        const std::optional<integrity::AllowedCells>& allowed = std::nullopt,
                                        const MeasurePages& bottoms = {});

}  // namespace mcp_server
