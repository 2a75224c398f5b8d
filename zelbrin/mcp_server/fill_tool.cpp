// form_fill: writes the values into their slots of an in-memory copy of the
// form, saves it to a temporary file, reads every written cell back, checks
// the saved file against the form, and publishes it under a free name in the
// work folder (tagged "_확인필요" when any check failed); on request and only
// after passed checks, adds an HWP copy. The input form is only read.
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "fill/cellmap.h"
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
const char* const TAG = "_확인필요";
const char* const HEADER_PART = "Contents/header.xml";

// Removes the temporary result unless the claim moved it away.
struct RemoveOnExit {
  fs::path p;
  ~RemoveOnExit() {
    std::error_code ec;
    if (!p.empty()) fs::remove(p, ec);
  }
};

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

}  // namespace

std::string form_fill(const std::string& path, const Json& values, const std::string& out_name, bool also_hwp) {
  // 1-4: gate, HWPX copy, open, slots.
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
  const std::vector<cellmap::Slot>& slots = found.slots;
  cellmap::Where& where = found.where;

  // The form as read, for the comparison: its archive, and what the
  // comparison takes from its sections, collected before any value is
  // written (far cheaper than parsing or copying them again), with copies
  // of the cells a value may go into: those of the slots named.
  std::unordered_set<const xmlNode*> slot_cells;
  if (values.is_object()) {
    for (auto it = values.begin(); it != values.end(); ++it) {
      if (!where.contains(it.key())) continue;
      for (const auto& cell : where.at(it.key()).cells) slot_cells.insert(cell.element());
    }
  }
  std::map<std::string, integrity::SectionPrint> prints;
  std::map<std::string, const integrity::SectionPrint*, std::less<>> collected;
  for (const auto& sec : doc.sections()) {
    integrity::SectionPrint& p = prints[sec.part_name()] = integrity::collect(sec.root(), slot_cells);
    collected[sec.part_name()] = &p;
  }

  // 5: writes, in the order the values came.
  std::vector<std::pair<std::string, std::string>> done;
  std::vector<std::string> errors;
  if (values.is_object()) {
    for (auto it = values.begin(); it != values.end(); ++it) {
      const std::string& sid = it.key();
      const Json& raw = it.value();
      if (!where.contains(sid)) {
        errors.push_back(sid + ": 없는 자리");
        continue;
      }
      if (raw.is_null()) continue;
      const std::string value = value_text(raw);
      if (tx::is_all_space(value)) continue;
      try {
        cellmap::write(where, sid, value);
        done.emplace_back(sid, value);
      } catch (const std::exception& e) {
        errors.push_back(sid + ": " + tx::cut(message_of(e), ERROR_CHARS));
      } catch (...) {
        errors.push_back(sid + ": 알 수 없는 오류");
      }
    }
  }
  std::vector<std::string> done_ids;
  for (const auto& d : done) done_ids.push_back(d.first);

  // 6: the cells the fill may change, found on the written document (one
  // walk names every cell, for all slots together and for each alone).
  cellmap::CellNames cell_names = cellmap::cell_names(doc);
  const integrity::AllowedCells allowed = cellmap::allowed_cells(cell_names, where, done_ids);
  std::vector<integrity::AllowedCells> own_cells;
  own_cells.reserve(done.size());
  for (const auto& sid : done_ids) own_cells.push_back(cellmap::allowed_cells(cell_names, where, {sid}));
  // What the one-line fit reads of the written cells, taken while the
  // written tree is here; judged only when a page was pushed.
  const std::vector<cellmap::FitLine> fit = cellmap::fit_lines(where, done_ids);

  // 7-9: save to a temporary file and open it again. The form's trees go
  // first: from here on the comparison needs only its archive and what
  // `collect` took, and the fill never holds two documents' trees at once.
  const fs::path tmp = _cache() / ("_작업중_" + zl::fs::uuid4_hex() + ".hwpx");
  RemoveOnExit cleanup{tmp};
  doc.save_to_path(tmp);
  const zl::zip::Reader form_zip = zl::hwpx::Document::into_package(std::move(doc));
  integrity::Package form{form_zip, {}, std::move(collected)};
  zl::hwpx::Document reopened = zl::hwpx::Document::open(tmp);

  // 10-11: read every written value back from the saved file. Its cells
  // are walked once, for this and for the comparison.
  integrity::Package made{reopened.package(), {}, {}, {}};
  std::map<std::string, std::vector<xmlNode*>> made_cells;
  for (const auto& sec : reopened.sections()) {
    made.parsed[sec.part_name()] = sec.xml_doc();
    made.cells[sec.part_name()] = &(made_cells[sec.part_name()] = zl::hwpx::xml::descendants(sec.root(), zl::hwpx::HP_NS, "tc"));
  }
  const auto texts = cellmap::texts_at(reopened, allowed, made.cells);
  std::vector<std::string> missing;
  for (std::size_t k = 0; k < done.size(); ++k) {
    const auto& [sid, value] = done[k];
    bool seen = false;
    for (const auto& [part, cells] : own_cells[k]) {
      for (int idx : cells) {
        auto it = texts.find({part, idx});
        const std::string cell_text = it == texts.end() ? std::string() : it->second;
        if (cellmap::verify_text(where.at(sid), cell_text, value)) seen = true;
      }
    }
    if (!seen) missing.push_back(sid);
  }

  // 12-14: the checks. Pushed pages are forgiven when every written cell
  // still fits on one line; the page check marks its own push lines, so no
  // other line (an entry name in a comparison line can read like one) is
  // ever forgiven.
  CheckedProblems checked = _check_problems(form_file.string(), tmp.string(), form, made, allowed);
  std::vector<std::string> probs = std::move(checked.lines);
  const bool any_push = std::find(checked.pushed.begin(), checked.pushed.end(), true) != checked.pushed.end();
  if (any_push && !done.empty()) {
    const std::string header = tx::decode_drop(form_zip.read(HEADER_PART));
    if (cellmap::fits_one_line(fit, cellmap::char_sizes(header))) {
      std::vector<std::string> kept;
      for (std::size_t i = 0; i < probs.size(); ++i) {
        if (!checked.pushed[i]) kept.push_back(std::move(probs[i]));
      }
      probs = std::move(kept);
    }
  }

  // 15: what the conversion from HWP lost.
  const Json loss = _conv_loss(hx.string());
  if (!loss.empty()) {
    probs.push_back("원본 HWP 변환 때 잃은 요소 " + std::to_string(loss.size()) + "개: " +
                    tx::cut(zl::json::dump_compact(loss), LOSS_CHARS));
  }

  // 16-17: publish, never onto the input and never over a file.
  const bool passed = missing.empty() && probs.empty() && errors.empty();
  const fs::path out = _claim(tmp, out_name, ".hwpx", hx, passed ? "" : TAG);

  // 18: the report.
  std::vector<std::string> lines;
  lines.push_back("저장: " + out.string());
  lines.push_back("채움 " + std::to_string(done.size()) + "개, 실패 " + std::to_string(errors.size()) + "개");
  for (const auto& e : errors) lines.push_back("  " + e);
  if (!done.empty()) {
    lines.push_back("채운 값 확인표 (원본 자료와 대조하세요)");
    lines.push_back("| 자리 | 칸 | 넣은 값 |");
    lines.push_back("|---|---|---|");
    // Labels by id: a scan of the slot list per value grows with values x slots.
    std::unordered_map<std::string_view, std::string_view> labels;
    labels.reserve(slots.size());
    for (const auto& s : slots) labels.emplace(s.id, s.path);
    for (const auto& [sid, value] : done) {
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
    lines.push_back("→ 파일 이름에 '_확인필요'를 붙였습니다. 미리보기로 확인하거나 값을 고쳐 다시 채우세요.");
  } else if (also_hwp) {
    // The result is published by now: a failing copy must not hide it.
    try {
      lines.push_back(_save_hwp(out));
    } catch (const std::exception& e) {
      lines.push_back("HWP 저장 실패: " + tx::cut(one_line(message_of(e)), HWP_ERROR_CHARS) + " (HWPX 파일을 쓰세요)");
    } catch (...) {
      lines.push_back("HWP 저장 실패: 알 수 없는 오류 (HWPX 파일을 쓰세요)");
    }
  }
  // Freeing the result's tree and what was taken from the form is a good
  // part of a fill's time: it waits until the answer is written.
  struct Held {
    zl::hwpx::Document reopened;
    cellmap::Found found;
    std::map<std::string, integrity::SectionPrint> prints;
    cellmap::CellNames cell_names;
  };
  zl::mcp::after_reply([held = std::make_shared<Held>(Held{std::move(reopened), std::move(found), std::move(prints),
                                                           std::move(cell_names)})] {});
  return tx::join(lines, "\n");
}

}  // namespace mcp_server
