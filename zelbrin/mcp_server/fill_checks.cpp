/*
 * Joins the package comparison and the page check into one list of lines with a parallel list of
 * flags. Both _check_problems overloads pass their comparison to one helper, so refusals and
 * measuring work alike for paths and for packages in memory.
 */
#include "zelbrin/mcp_server/fill_checks.h"

#include <utility>

#include "zelbrin/mcp_server/bridge_client.h"

namespace mcp_server {

namespace {

CheckedProblems checked(const std::string& orig, const std::string& out,
                        const std::function<integrity::ProblemList()>& compare, const MeasurePages& bottoms) {
  CheckedProblems r;
  try {
    // Run here, not by the caller, so that an Unsafe it throws lands in the handler below.
    r.lines = compare();
  } catch (const integrity::Unsafe& e) {
    r.lines = {std::string("검사 거부: ") + e.what()};
    r.pushed = {false};
    return r;
  }
  // One flag per line, in step: two comparison lines and then one push line give false, false,
  // true.
  r.pushed.assign(r.lines.size(), false);
  const MeasurePages& measure = bottoms ? bottoms : MeasurePages(_bottoms);
  // Both files in one measurement, the form's first.
  PageMeasures pages = measure({orig, out});
  // A supplied measure may return fewer than two entries; padding with empty ones keeps pages[1]
  // valid.
  pages.resize(2);
  r.out_pages = pages[1];
  // A missing measure is passed on as JSON null.
  for (auto& l : integrity::overflow_lines(pages[0].value_or(nullptr), pages[1].value_or(nullptr))) {
    r.lines.push_back(std::move(l.text));
    r.pushed.push_back(l.pushed);
  }
  return r;
}

}  // namespace

CheckedProblems _check_problems(const std::string& orig, const std::string& out,
                                const std::optional<integrity::AllowedCells>& allowed,
                                const MeasurePages& bottoms) {
  return checked(orig, out, [&] { return integrity::compare(orig, out, allowed); }, bottoms);
}

CheckedProblems _check_problems(const std::string& orig, const std::string& out,
                                const integrity::Package& orig_pkg, const integrity::Package& out_pkg,
                                const std::optional<integrity::AllowedCells>& allowed,
                                const MeasurePages& bottoms) {
  return checked(orig, out, [&] { return integrity::compare(orig_pkg, out_pkg, allowed); }, bottoms);
}

integrity::ProblemList _format_problems(const std::string& orig, const std::string& out,
                                        const std::optional<integrity::AllowedCells>& allowed,
                                        const MeasurePages& bottoms) {
  return _check_problems(orig, out, allowed, bottoms).lines;
}

}  // namespace mcp_server
