// form_fill: writes the values into their slots of an in-memory copy of the
// form, saves it to a temporary file, reads every written cell back, checks
// the saved file against the form, and publishes it under a free name in the
// work folder (tagged "_확인필요" when any check failed); on request and only
// after passed checks, adds an HWP copy. The input form is only read.
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "fill/cellmap.h"
#include "fill/cellmap/fit.h"
#include "fill/cellmap/writer.h"
#include "fill/integrity.h"
#include "lib/base/errors.h"
#include "lib/base/files.h"
#include "lib/base/json.h"
#include "lib/base/text.h"
#include "lib/hwpx/hwpx.h"
#include "lib/mcp/mcp.h"
#include "lib/zip/zip.h"
#include "zelbrin/mcp_server.h"
#include "zelbrin/mcp_server/bridge_client.h"
#include "zelbrin/mcp_server/fill_checks.h"
#include "zelbrin/mcp_server/gate.h"
#include "zelbrin/mcp_server/hwp_copy.h"
#include "zelbrin/mcp_server/publish.h"

namespace mcp_server {

namespace fs = std::filesystem;
namespace tx = zl::text;
using zl::json::Json;

namespace {

constexpr std::size_t ERROR_CHARS = 160;
constexpr std::size_t PATH_CHARS = 40;
constexpr std::size_t VALUE_CHARS = 60;
constexpr std::size_t LOSS_CHARS = 200;
constexpr std::size_t SHOWN_PROBLEMS = 10;
constexpr std::size_t HWP_ERROR_CHARS = 200;

using zl::fs::RemoveOnExit;

std::string value_text(const Json& v) { return v.is_string() ? v.get<std::string>() : zl::json::dump_compact(v); }

std::string message_of(const std::exception& e) { return tx::decode_replace(e.what()); }

// One line, however the failure was worded.
std::string one_line(const std::string& s) {
  std::string out;
  for (const auto& part : tx::splitlines(s)) {
    std::string t = tx::strip(part);
    if (t.empty()) continue;
    if (!out.empty()) out += ' ';
    out += t;
  }
  return out;
}

// ---- snapshot ------------------------------------------------------------------

// The form as the fill found it: the document the values go into, its slots,
// and what the comparison takes from its sections.
struct Form {
  fs::path hx;            // the HWPX the fill starts from: the form, or the HWP's cache copy
  fs::path form_file;     // that form for the page check (an HWPX form's private copy)
  RemoveOnExit form_copy;
  zl::hwpx::Document doc;
  cellmap::Found found;
  std::map<std::string, integrity::SectionPrint> prints;
  std::map<std::string, const integrity::SectionPrint*, std::less<>> collected;  // into prints
};

Form snapshot(const std::string& path, const Json& values) {
  // An HWPX form is used as the gate read it, never read by its name again;
  // the page check gets a private copy of it.
  InFile in = _safe_in(path);
  const fs::path hx = _as_hwpx(in);
  const bool checked_form = hx == in.path;
  fs::path form_file = hx;
  RemoveOnExit form_copy;
  if (checked_form) {
    form_file = form_copy.p = _cache() / ("_원본_" + zl::fs::uuid4_hex() + ".hwpx");
    zl::fs::write_file(form_file, in.bytes);
  }
  zl::hwpx::Document doc = checked_form ? zl::hwpx::Document::from_bytes(std::move(in.bytes))
                                        : zl::hwpx::Document::open(hx);
  cellmap::Found found = cellmap::build(doc);

  // What the comparison takes from the sections, collected before any value
  // is written (far cheaper than parsing or copying them again), with copies
  // of the cells a value may go into: those of the slots named.
  std::unordered_set<const xmlNode*> slot_cells;
  if (values.is_object()) {
    for (auto it = values.begin(); it != values.end(); ++it) {
      if (!found.where.contains(it.key())) continue;
      for (const auto& cell : found.where.at(it.key()).cells) slot_cells.insert(cell.element());
    }
  }
  std::map<std::string, integrity::SectionPrint> prints;
  std::map<std::string, const integrity::SectionPrint*, std::less<>> collected;
  for (const auto& sec : doc.sections()) {
    integrity::SectionPrint& p = prints[sec.part_name()] = integrity::collect(sec.root(), slot_cells);
    collected[sec.part_name()] = &p;
  }
  return Form{hx, form_file, std::move(form_copy), std::move(doc), std::move(found), std::move(prints),
              std::move(collected)};
}

// ---- write ---------------------------------------------------------------------

// The values written (slot id, value), in the order they came, and the
// refusals, one line each.
struct Written {
  std::vector<std::pair<std::string, std::string>> done;
  std::vector<std::string> errors;
  std::vector<std::string> ids;  // of done
};

Written write_values(cellmap::Where& where, const Json& values) {
  Written w;
  if (values.is_object()) {
    for (auto it = values.begin(); it != values.end(); ++it) {
      const std::string& sid = it.key();
      const Json& raw = it.value();
      if (!where.contains(sid)) {
        w.errors.push_back(sid + ": 없는 자리");
        continue;
      }
      if (raw.is_null()) continue;
      const std::string value = value_text(raw);
      if (tx::is_all_space(value)) continue;
      try {
        cellmap::write(where, sid, value);
        w.done.emplace_back(sid, value);
      } catch (const cellmap::Refusal& e) {
        // The writer's own message names the slot already.
        w.errors.push_back(sid + ": " + tx::cut(tx::decode_replace(e.reason), ERROR_CHARS));
      } catch (const std::exception& e) {
        w.errors.push_back(sid + ": " + tx::cut(message_of(e), ERROR_CHARS));
      } catch (...) {
        w.errors.push_back(sid + ": 알 수 없는 오류");
      }
    }
  }
  for (const auto& d : w.done) w.ids.push_back(d.first);
  return w;
}

// The cells the fill may change, found on the written document (one walk
// names every cell, for all slots together and for each alone), and what
// the one-line fit reads of them, taken while the written tree is here
// (judged only when a page was pushed).
struct WrittenCells {
  cellmap::CellNames names;
  integrity::AllowedCells allowed;
  std::vector<integrity::AllowedCells> own;  // per written slot, in the order of Written::done
  std::vector<cellmap::FitLine> fit;
};

WrittenCells name_written_cells(const zl::hwpx::Document& doc, const cellmap::Where& where, const Written& w) {
  WrittenCells c{cellmap::cell_names(doc), {}, {}, {}};
  c.allowed = cellmap::allowed_cells(c.names, where, w.ids);
  c.own.reserve(w.ids.size());
  for (const auto& sid : w.ids) c.own.push_back(cellmap::allowed_cells(c.names, where, {sid}));
  c.fit = cellmap::fit_lines(where, w.ids);
  return c;
}

// ---- read back -----------------------------------------------------------------

// The written document saved to a temporary file and opened again. The
// form's trees go first: from here on the comparison needs only its archive
// and what `collect` took, and the fill never holds two documents' trees at
// once.
struct Saved {
  fs::path tmp;
  RemoveOnExit cleanup;  // of tmp, on every way out
  zl::zip::Reader form_zip;
  zl::hwpx::Document reopened;
};

Saved save_and_reopen(zl::hwpx::Document doc) {
  fs::path tmp = _cache() / ("_작업중_" + zl::fs::uuid4_hex() + ".hwpx");
  RemoveOnExit cleanup{tmp};
  doc.save_to_path(tmp);
  zl::zip::Reader form_zip = zl::hwpx::Document::into_package(std::move(doc));
  zl::hwpx::Document reopened = zl::hwpx::Document::open(tmp);
  // Never a result that the tools themselves would refuse to open.
  std::string refused;
  if (fs::file_size(tmp) > static_cast<std::uintmax_t>(MAX_BYTES)) refused = GATE_SIZE;
  try {
    integrity::check_zip(reopened.package());
  } catch (const zl::Unsafe& e) {
    refused = e.what();
  }
  if (!refused.empty())
    throw zl::ToolError("채운 결과가 이 프로그램이 여는 파일의 한도를 넘어 저장하지 않았습니다 (" + refused +
                        "). 값을 줄여 다시 채우세요.");
  return Saved{std::move(tmp), std::move(cleanup), std::move(form_zip), std::move(reopened)};
}

// The saved file as the comparison reads it, its cells walked once, for the
// read-back and for the comparison.
struct Made {
  integrity::Package pkg;
  std::map<std::string, std::vector<xmlNode*>> cells;  // what pkg.cells points into
};

void walk_made(const zl::hwpx::Document& reopened, Made& made) {
  for (const auto& sec : reopened.sections()) {
    made.pkg.parsed[sec.part_name()] = sec.xml_doc();
    made.pkg.cells[sec.part_name()] =
        &(made.cells[sec.part_name()] = zl::hwpx::xml::descendants(sec.root(), zl::hwpx::HP_NS, "tc"));
  }
}

// The written slots whose value the saved file does not show in any of
// their cells.
std::vector<std::string> read_back(const zl::hwpx::Document& reopened, const Made& made, const cellmap::Where& where,
                                   const Written& w, const WrittenCells& cells) {
  const auto texts = cellmap::texts_at(reopened, cells.allowed, made.pkg.cells);
  std::vector<std::string> missing;
  for (std::size_t k = 0; k < w.done.size(); ++k) {
    const auto& [sid, value] = w.done[k];
    bool seen = false;
    for (const auto& [part, idxs] : cells.own[k]) {
      for (int idx : idxs) {
        auto it = texts.find({part, idx});
        const std::string cell_text = it == texts.end() ? std::string() : it->second;
        if (cellmap::verify_text(where.at(sid), cell_text, value)) seen = true;
      }
    }
    if (!seen) missing.push_back(sid);
  }
  return missing;
}

// ---- check ---------------------------------------------------------------------

// The loss list, one entry per lost element, with the first entry of each
// kind (equal entries are one kind) ahead of the rest: the line is cut, and
// hundreds of one kind must not hide the others.
Json kinds_first(const Json& loss) {
  Json firsts = Json::array();
  Json rest = Json::array();
  std::unordered_set<std::string> seen;
  for (const Json& entry : loss) (seen.insert(zl::json::dump_compact(entry)).second ? firsts : rest).push_back(entry);
  for (Json& entry : rest) firsts.push_back(std::move(entry));
  return firsts;
}

// What the check found: its lines, and the saved file's page measures, which
// the HWP copy's own check takes instead of measuring the result again.
struct Checked {
  std::vector<std::string> probs;
  std::optional<Json> out_pages;  // nothing when the measure failed or was not made
};

// The saved file against the form: comparison and page lines, then what the
// conversion from HWP lost. Pushed pages are forgiven when every written cell
// still fits on one line; the page check marks its own push lines, so no
// other line (an entry name in a comparison line can read like one) is ever
// forgiven.
Checked check(Form& form, const Saved& saved, const Made& made, const Written& w, const WrittenCells& cells) {
  const integrity::Package form_pkg{saved.form_zip, {}, std::move(form.collected)};
  CheckedProblems checked =
      _check_problems(form.form_file.string(), saved.tmp.string(), form_pkg, made.pkg, cells.allowed);
  std::vector<std::string> probs = std::move(checked.lines);
  const bool any_push = std::find(checked.pushed.begin(), checked.pushed.end(), true) != checked.pushed.end();
  if (any_push && !w.done.empty()) {
    if (cellmap::fits_one_line(cells.fit, form.found.sizes)) {
      std::vector<std::string> kept;
      for (std::size_t i = 0; i < probs.size(); ++i) {
        if (!checked.pushed[i]) kept.push_back(std::move(probs[i]));
      }
      probs = std::move(kept);
    }
  }
  const Json loss = _conv_loss(form.hx.string());
  if (!loss.empty()) {
    probs.push_back("원본 HWP 변환 때 잃은 요소 " + std::to_string(loss.size()) + "개: " +
                    tx::cut(zl::json::dump_compact(kinds_first(loss)), LOSS_CHARS));
  }
  return Checked{std::move(probs), std::move(checked.out_pages)};
}

// ---- HWP copy ------------------------------------------------------------------

// The HWP copy of the published result, as the line that reports it. The
// result is published by now: a failing copy must not hide it.
std::string copy_hwp(const fs::path& out, const std::optional<Json>& out_pages) {
  try {
    return _save_hwp(out, out_pages);
  } catch (const std::exception& e) {
    return "HWP 저장 실패: " + tx::cut(one_line(message_of(e)), HWP_ERROR_CHARS) + " (HWPX 파일을 쓰세요)";
  } catch (...) {
    return "HWP 저장 실패: 알 수 없는 오류 (HWPX 파일을 쓰세요)";
  }
}

// ---- report --------------------------------------------------------------------

// The answer: where the result went, what was written (a table to compare
// with the source), what failed, and the line of the HWP copy when one was
// made (`hwp_line`, empty when none).
std::string report(const fs::path& out, const std::vector<cellmap::Slot>& slots, const Written& w,
                   const std::vector<std::string>& missing, const std::vector<std::string>& probs, bool passed,
                   const std::string& hwp_line) {
  std::vector<std::string> lines;
  lines.push_back("저장: " + out.string());
  lines.push_back("채움 " + std::to_string(w.done.size()) + "개, 실패 " + std::to_string(w.errors.size()) + "개");
  for (const auto& e : w.errors) lines.push_back("  " + e);
  if (!w.done.empty()) {
    lines.push_back("채운 값 확인표 (원본 자료와 대조하세요)");
    lines.push_back("| 자리 | 칸 | 넣은 값 |");
    lines.push_back("|---|---|---|");
    // Labels by id: a scan of the slot list per value grows with values x slots.
    std::unordered_map<std::string_view, std::string_view> labels;
    labels.reserve(slots.size());
    for (const auto& s : slots) labels.emplace(s.id, s.path);
    for (const auto& [sid, value] : w.done) {
      const auto found_label = labels.find(sid);
      const std::string label(found_label == labels.end() ? std::string_view() : found_label->second);
      lines.push_back("| " + sid + " | " + tx::cut(label, PATH_CHARS) + " | " +
                      tx::cut(tx::replace_all(value, "\n", " / "), VALUE_CHARS) + " |");
    }
  }
  if (!missing.empty()) lines.push_back("그 칸에서 값이 확인되지 않음: " + tx::join(missing, ", "));
  if (!probs.empty()) {
    std::vector<std::string> shown(probs.begin(), probs.begin() + std::min(probs.size(), SHOWN_PROBLEMS));
    lines.push_back("서식 검사: 확인 필요\n  " + tx::join(shown, "\n  "));
  } else {
    lines.push_back("서식 검사: 통과 (값을 쓴 칸 말고 바뀐 것 없음, 쪽 아래로 밀림 없음 — 최종 모양은 한글에서 확인)");
  }
  if (!passed) {
    lines.push_back(std::string("→ 파일 이름에 '") + CHECK_TAG + "'를 붙였습니다. 미리보기로 확인하거나 값을 고쳐 다시 채우세요.");
  }
  if (!hwp_line.empty()) lines.push_back(hwp_line);
  return tx::join(lines, "\n");
}

}  // namespace

std::string form_fill(const std::string& path, const Json& values, const std::string& out_name, bool also_hwp) {
  Form form = snapshot(path, values);
  const Written written = write_values(form.found.where, values);
  WrittenCells cells = name_written_cells(form.doc, form.found.where, written);
  Saved saved = save_and_reopen(std::move(form.doc));
  Made made{integrity::Package{saved.reopened.package(), {}, {}, {}}, {}};
  walk_made(saved.reopened, made);
  const std::vector<std::string> missing = read_back(saved.reopened, made, form.found.where, written, cells);
  const Checked checked = check(form, saved, made, written, cells);

  // Publish, never onto the input and never over a file; on request and
  // only after passed checks, an HWP copy beside it.
  const bool passed = missing.empty() && checked.probs.empty() && written.errors.empty();
  const fs::path out = _claim(saved.tmp, out_name, ".hwpx", form.hx, passed ? "" : CHECK_TAG);
  const std::string hwp_line = passed && also_hwp ? copy_hwp(out, checked.out_pages) : "";
  std::string answer = report(out, form.found.slots, written, missing, checked.probs, passed, hwp_line);

  // Freeing the result's tree and what was taken from the form is a good
  // part of a fill's time: it waits until the answer is written.
  struct Held {
    zl::hwpx::Document reopened;
    cellmap::Found found;
    std::map<std::string, integrity::SectionPrint> prints;
    cellmap::CellNames cell_names;
  };
  zl::mcp::after_reply([held = std::make_shared<Held>(Held{std::move(saved.reopened), std::move(form.found),
                                                           std::move(form.prints), std::move(cells.names)})] {});
  return answer;
}

}  // namespace mcp_server
