// Written-cell check: an allowed cell may gain characters, and paragraphs,
// runs and text elements in the formats and depths the cell already had;
// nothing of the form's own text or structure may go, except the year of a
// blank date, which the date writer replaces.
#include <libxml/tree.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fill/cellmap/patterns.h"
#include "fill/integrity.h"
#include "fill/integrity/detail.h"
#include "lib/base/seqmatch.h"
#include "lib/base/text.h"

namespace integrity {

const std::set<std::string, std::less<>> INSERT_OK = {
    std::string(HP) + "p", std::string(HP) + "run", std::string(HP) + "t"};

namespace xml = zl::hwpx::xml;
using zl::hwpx::HP_NS;

namespace {

const std::string P_TAG = std::string(HP) + "p";
const std::string RUN_TAG = std::string(HP) + "run";

const std::set<std::string, std::less<>> NEW_PARA_ATTRS = {"merged", "styleIDRef", "columnBreak",
                                                          "pageBreak", "paraPrIDRef"};

std::string attr_value(const xmlAttr* a) {
  std::string v;
  for (const xmlNode* t = a->children; t; t = t->next) {
    if (t->content) v += reinterpret_cast<const char*>(t->content);
  }
  return v;
}

std::optional<std::string> find_attr(const SigEntry& e, std::string_view name) {
  for (const auto& [k, v] : e.attrs) {
    if (k == name) return v;
  }
  return std::nullopt;
}

std::string local_of(const std::string& tag) {
  auto p = tag.rfind('}');
  return p == std::string::npos ? tag : tag.substr(p + 1);
}

std::string first_names(const std::vector<SigEntry>& s, std::size_t lo, std::size_t hi) {
  std::vector<std::string> names;
  for (std::size_t k = lo; k < hi && k < lo + 4; ++k) names.push_back(local_of(s[k].tag));
  return zl::text::join(names, ", ");
}

// Text as the text test reads it: white space dropped, "√" dropped, "■" read
// as "□" (each character on its own, so pieces may be read one by one).
std::string flat_of(std::string_view s) {
  const std::string r = zl::text::replace_all(zl::text::remove_space(s), "√", "");
  return zl::text::replace_all(r, "■", "□");
}

// A cell's flat text, a paragraph mark between its paragraphs, and (for the
// form's side, `mark_years`) the digits of any year printed in a blank date
// ("2016년   월   일") marked: the date writer replaces that year with the
// value's own, so any four digits may stand in its place, however the runs
// split the printed text. Every other character must stay.
struct FormText {
  std::u32string chars;
  std::vector<bool> year;
};

const char32_t PARA_MARK = U'\u2029';

FormText form_text(const xmlNode* cell, bool mark_years) {
  FormText out;
  std::map<const xmlNode*, int> year_left;  // paragraph -> year digits still to mark
  const xmlNode* last = nullptr;
  for (const xmlNode* t : xml::descendants(cell, HP_NS, "t")) {
    xmlNode* p = xml::ancestor(t, HP_NS, "p");
    if (last && p != last) {
      out.chars.push_back(PARA_MARK);
      out.year.push_back(false);
    }
    last = p;
    auto left = year_left.find(p);
    if (left == year_left.end()) {
      const auto m = mark_years && p ? cellmap::DATE.match(zl::hwpx::Paragraph(p).text())
                                     : std::nullopt;
      left = year_left.emplace(p, m && m->has(1) ? 4 : 0).first;
    }
    for (char32_t c : zl::text::to_u32(flat_of(xml::inner_text(t)))) {
      const bool digit = left->second > 0 && zl::text::is_digit(c);
      if (digit) --left->second;
      out.chars.push_back(c);
      out.year.push_back(digit);
    }
  }
  return out;
}

}  // namespace

bool _keeps_original_text(const xmlNode* a, const xmlNode* b) {
  const FormText fa = form_text(a, true);
  const std::u32string fb = form_text(b, false).chars;
  std::size_t pos = 0;
  for (std::size_t i = 0; i < fa.chars.size(); ++i) {
    const bool first_digit = fa.year[i] && (i == 0 || !fa.year[i - 1]);
    if (first_digit) {
      while (pos < fb.size() && !zl::text::is_digit(fb[pos])) ++pos;
    } else if (!fa.year[i]) {
      pos = fb.find(fa.chars[i], pos);
    }
    // The year's digits are replaced where they stand, one year for one:
    // they read on in a row, and no digit follows the last.
    if (pos >= fb.size() || (fa.year[i] && !zl::text::is_digit(fb[pos]))) return false;
    const bool last_digit = fa.year[i] && (i + 1 == fa.chars.size() || !fa.year[i + 1]);
    if (last_digit && pos + 1 < fb.size() && zl::text::is_digit(fb[pos + 1])) return false;
    ++pos;
  }
  return true;
}

std::vector<SigEntry>& _sig(const xmlNode* el, int depth, std::vector<SigEntry>& out) {
  SigEntry e;
  e.tag = clark(el);
  e.depth = depth;
  bool para = e.tag == P_TAG;
  for (const xmlAttr* a = el->properties; a; a = a->next) {
    std::string name = clark(reinterpret_cast<const xmlNode*>(a));
    if (para && name == "id") continue;
    e.attrs.emplace_back(std::move(name), attr_value(a));
  }
  std::sort(e.attrs.begin(), e.attrs.end());
  out.push_back(std::move(e));
  for (const xmlNode* c = el->children; c; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) _sig(c, depth + 1, out);
  }
  return out;
}

std::vector<SigEntry> _sig(const xmlNode* el) {
  std::vector<SigEntry> out;
  _sig(el, 0, out);
  return out;
}

ProblemList _cell_ok(const xmlNode* a, const xmlNode* b, const std::string& name, int idx) {
  const std::string at = name + " 칸" + std::to_string(idx);
  ProblemList out;
  if (!_keeps_original_text(a, b)) out.push_back(at + ": 칸 이름·안내 글자가 지워지거나 바뀜");

  std::vector<SigEntry> sa = _sig(a), sb = _sig(b);
  // What the cell already had; an absent attribute is a member of its own.
  std::set<std::optional<std::string>> para_formats, char_formats;
  std::set<int> depths;
  for (const SigEntry& e : sa) {
    if (e.tag == P_TAG) {
      para_formats.insert(find_attr(e, "paraPrIDRef"));
      depths.insert(e.depth);
    } else if (e.tag == RUN_TAG) {
      char_formats.insert(find_attr(e, "charPrIDRef"));
    }
  }

  using zl::seqmatch::Op;
  for (const auto& op : zl::seqmatch::opcodes_of(sa, sb)) {
    if (op.op == Op::EQUAL) continue;
    bool plain_insert = op.op == Op::INSERT &&
                        std::all_of(sb.begin() + op.j1, sb.begin() + op.j2,
                                    [](const SigEntry& e) { return INSERT_OK.count(e.tag) > 0; });
    if (!plain_insert) {
      out.push_back(at + ": 구조 변화 " + std::string(zl::seqmatch::name(op.op)) + " [" +
                    first_names(sa, op.i1, op.i2) + "] → [" + first_names(sb, op.j1, op.j2) + "]");
      continue;
    }
    for (std::size_t j = op.j1; j < op.j2; ++j) {
      const SigEntry& e = sb[j];
      if (e.tag == P_TAG) {
        if (!para_formats.count(find_attr(e, "paraPrIDRef")) || !depths.count(e.depth)) {
          out.push_back(at + ": 새 문단이 원래 없던 문단모양·위치를 씀");
        }
      }
      if (e.tag == RUN_TAG && !char_formats.count(find_attr(e, "charPrIDRef"))) {
        out.push_back(at + ": 새 글자가 원래 없던 글자모양을 씀");
      }
      if (e.tag == P_TAG) {
        bool odd = std::any_of(e.attrs.begin(), e.attrs.end(),
                               [](const auto& kv) { return !NEW_PARA_ATTRS.count(kv.first); });
        if (odd) out.push_back(at + ": 새 문단에 예상 밖 속성");
        auto pb = find_attr(e, "pageBreak"), cb = find_attr(e, "columnBreak");
        if ((pb && *pb != "0") || (cb && *cb != "0")) out.push_back(at + ": 새 문단이 쪽·단을 나눔");
      }
    }
  }
  return out;
}

}  // namespace integrity
