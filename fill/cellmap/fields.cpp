// Places inside the paragraphs of a label cell: bracketed units, lines of
// check boxes (with "( )" after an option), colon lines and inline
// label-unit places.
#include <algorithm>

#include "fill/cellmap/finder.h"
#include "fill/cellmap/patterns.h"
#include "lib/base/text.h"

namespace cellmap {

namespace hx = zl::hwpx;
namespace tx = zl::text;

namespace {

struct Para {
  int i;
  std::string t;
};

// INLINE_ANY matches of a text without a number before the unit.
std::size_t open_inline(const std::string& t) {
  std::size_t n = 0;
  for (const auto& m : INLINE_ANY.finditer(t)) {
    if (m.group(2).empty()) ++n;
  }
  return n;
}

// The cell's paragraphs that may hold places (blank ones and notes aside),
// those of inline "label unit" places, and whether a note allows several
// checked options. False when the cell is no place for in-text fields: none
// of its lines has a place, or it has too many or too long lines.
struct FieldBody {
  std::vector<const Para*> body;
  std::vector<const Para*> inline_lines;
  bool multi_ok = false;
};

bool field_body(const std::vector<Para>& paras, FieldBody& out) {
  for (const auto& p : paras) {
    if (!tx::is_all_space(p.t) && !NOTE.match(p.t)) out.body.push_back(&p);
  }
  if (out.body.empty()) return false;

  bool lead_check = false;
  bool brunit_or_colon = false;
  for (const Para* p : out.body) {
    const std::string s = tx::strip(p->t);
    if (BRUNIT.search(p->t) || COLON_END.match(s)) brunit_or_colon = true;
    if (const auto box = CHECK.search(p->t)) {
      const std::string before = p->t.substr(0, static_cast<std::size_t>(box->start()));
      if (!tx::is_all_space(before) && !GUIDE.search(before)) lead_check = true;
    } else if (tx::length(s) <= INLINE_LINE_MAX && open_inline(p->t) >= 2) {
      out.inline_lines.push_back(p);
    }
  }
  if (!brunit_or_colon && !lead_check && out.inline_lines.empty()) return false;

  for (const auto& p : paras) {
    if (NOTE.match(p.t) && MULTI_NOTE.search(p.t)) out.multi_ok = true;
  }
  if (out.body.size() > FIELD_PARAS_MAX) return false;
  for (const Para* p : out.body) {
    if (tx::length(p->t) > FIELD_PARA_MAX) return false;
  }
  return true;
}

// The walk over a cell's lines, one kind of line each: what it added, and
// the check group a following line of boxes may continue.
struct FieldWalk {
  Adder& add;
  const std::string& tid;
  const hx::Cell& cell;
  const std::string base;
  const bool multi_ok;
  int made = 0;
  std::optional<std::string> last_check;

  // a. Bracketed units.
  void bracket_units(int i, const std::string& t, const std::string& s) {
    std::string lead;
    if (const auto colon = s.find(':'); colon != std::string::npos) lead = tx::strip(s.substr(0, colon));
    const auto any = BRUNIT_ANY.finditer(t);
    std::size_t start = 0;
    for (const auto& m : BRUNIT.finditer(t)) {
      const auto ms = static_cast<std::size_t>(m.start());
      std::string seg = tx::replace_all(t.substr(start, ms - start), lead + ":", "");
      seg = tx::strip(seg, " :");
      Extra x;
      x.unit = m.group(1);
      x.para = i;
      x.occ = static_cast<int>(std::count_if(any.begin(), any.end(), [&](const zl::rx::Match& a) {
        return static_cast<std::size_t>(a.start()) < ms;
      }));
      add(Kind::Bunit, _path({base, lead, seg}), tid, cell, std::move(x));
      start = static_cast<std::size_t>(m.end());
      ++made;
    }
    last_check.reset();
  }

  // b. Options before their boxes; false when the line is not of that kind.
  bool options_before_boxes(int i, const std::vector<std::string>& pieces) {
    auto suffix = _suffix_opts(pieces);
    if (!suffix || suffix->empty()) return false;
    Extra x;
    x.options = std::make_shared<std::vector<std::string>>(std::move(*suffix));
    x.paras = std::make_shared<std::vector<int>>(std::vector<int>{i});
    x.multi = false;
    const std::string sid = add(Kind::Check, base.empty() ? "선택" : base, tid, cell, std::move(x));
    add.where().at(sid).suffix = true;
    ++made;
    last_check.reset();
    return true;
  }

  // c. Boxes before their options: a group of its own under its head, or
  // the continuation of the open group.
  void boxes_before_options(int i, const std::vector<std::string>& pieces) {
    std::string head = tx::strip(tx::rstrip(tx::strip(pieces.front()), ":："));
    std::vector<std::string> opts;
    for (std::size_t k = 1; k < pieces.size(); ++k) {
      std::string o = tx::strip(pieces[k]);
      if (!o.empty()) opts.push_back(std::move(o));
    }
    bool refused = opts.empty() || tx::length(head) > BOX_TEXT_MAX;
    for (const auto& o : opts) {
      if (tx::length(o) > BOX_TEXT_MAX || GUIDE.search(o)) refused = true;
    }
    if (refused) {
      last_check.reset();
      return;
    }
    std::vector<std::string> clean;
    for (const auto& o : opts) clean.push_back(_opt_clean(o));
    if (!head.empty() || !last_check) {
      Extra x;
      x.options = std::make_shared<std::vector<std::string>>(clean);
      x.paras = std::make_shared<std::vector<int>>(std::vector<int>{i});
      x.multi = false;
      const std::string path = _path({base, head});
      last_check = add(Kind::Check, path.empty() ? "선택" : path, tid, cell, std::move(x));
      ++made;
    } else {
      // The paragraph continues the open group: one shared list each.
      SlotPlace& w = add.where().at(*last_check);
      w.options->insert(w.options->end(), clean.begin(), clean.end());
      w.paras->push_back(i);
      w.multi = multi_ok;
      const auto n = std::stoul(last_check->substr(1));
      add.slots()[n - 1].multi = multi_ok;
    }
    const std::string group_path = add.slots()[std::stoul(last_check->substr(1)) - 1].path;
    for (std::size_t k = 0; k < opts.size(); ++k) {
      if (!EMPTY_PAREN.search(opts[k])) continue;
      Extra x;
      x.para = i;
      x.opt = clean[k];
      add(Kind::Oparen, _path({group_path, clean[k] + " 내용"}), tid, cell, std::move(x));
    }
  }

  // d. A label ending in a colon; false when the line is not one.
  bool colon_label(int i, const std::string& s) {
    const auto m = COLON_END.match(s);
    if (!m) return false;
    Extra x;
    x.para = i;
    add(Kind::Colon, _path({base, tx::strip(m->group(1))}), tid, cell, std::move(x));
    ++made;
    return true;
  }

  // e. Label words each followed by a unit, the numbers left out.
  void inline_units(int i, const std::string& t) {
    int number = 0;
    for (const auto& m : INLINE_ANY.finditer(t)) {
      const int occ = number++;
      if (!m.group(2).empty()) continue;
      Extra x;
      x.unit = m.group(3);
      x.para = i;
      x.occ = occ;
      add(Kind::Iunit, _path({base, m.group(1)}), tid, cell, std::move(x));
      ++made;
    }
  }
};

}  // namespace

bool _para_fields(Adder& add, const std::string& tid, const hx::Cell& cell, const std::string& group,
                  const std::string& left) {
  std::vector<Para> paras;
  {
    int i = 0;
    for (const auto& p : cell.paragraphs()) paras.push_back({i++, p.text()});
  }
  FieldBody fb;
  if (!field_body(paras, fb)) return false;

  FieldWalk walk{add, tid, cell, _path({group, left}), fb.multi_ok};
  for (const Para* p : fb.body) {
    const std::string s = tx::strip(p->t);
    if (BRUNIT.search(p->t)) {
      walk.bracket_units(p->i, p->t, s);
    } else if (CHECK.search(p->t)) {
      const auto pieces = CHECK.split(p->t);
      if (!walk.options_before_boxes(p->i, pieces)) walk.boxes_before_options(p->i, pieces);
    } else {
      const bool inline_line = std::find(fb.inline_lines.begin(), fb.inline_lines.end(), p) != fb.inline_lines.end();
      if (!walk.colon_label(p->i, s) && inline_line) walk.inline_units(p->i, p->t);
      // f. Anything else closes an open group too.
      walk.last_check.reset();
    }
  }
  return walk.made > 0;
}

}  // namespace cellmap
