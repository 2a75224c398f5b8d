// The slot finder: one pass over the tables and cells of a form, deciding
// for each cell whether it is a place for a value, of which kind, and under
// which name the assistant sees it.
#include <algorithm>
#include <iterator>
#include <map>

#include "fill/cellmap/finder.h"
#include "fill/cellmap/patterns.h"
#include "lib/base/text.h"

namespace cellmap {

namespace hx = zl::hwpx;
namespace tx = zl::text;

namespace {

// The part after the last " > " of a path (all of it when there is none).
std::string last_part(const std::string& label) {
  const auto k = label.rfind(" > ");
  return k == std::string::npos ? label : label.substr(k + 3);
}

// In-paragraph places need a bracket, a colon, a box or an inline unit;
// a text without any of these is spared the paragraph walk.
bool may_hold_fields(const std::string& t) {
  for (const char* mark : {"[", ":", "：", "□", "㎡", "명", "대", "동", "층", "세대", "호", "개"}) {
    if (t.find(mark) != std::string::npos) return true;
  }
  return false;
}

// A picture or drawing object (a logo, a seal, a signature image, a pasted
// photo, a shape) as the word processor writes one in a run, also inside
// either branch of a compatibility switch.
bool is_drawing(const xmlNode* n) {
  static constexpr const char* KINDS[] = {"pic",  "ole",     "container", "rect",        "ellipse", "arc",
                                          "line", "polygon", "curve",     "connectLine", "textart", "equation", "chart", "video"};
  if (hx::xml::is_hp(n, "switch")) {
    for (const xmlNode* branch : hx::xml::children(n))
      for (const xmlNode* c : hx::xml::children(branch))
        if (is_drawing(c)) return true;
    return false;
  }
  return std::any_of(std::begin(KINDS), std::end(KINDS), [n](const char* k) { return hx::xml::is_hp(n, k); });
}

// A cell that holds a picture or a drawing is filled already, never a blank.
bool holds_drawing(const hx::Cell& cell) {
  for (const auto& p : cell.paragraphs())
    for (const auto& r : p.runs())
      for (const xmlNode* c : hx::xml::children(r.element()))
        if (is_drawing(c)) return true;
  return false;
}

// True when the cell has runs and every one of them is set in a character
// shape under the readable size. A shape the header does not list is taken
// as readable: nothing is dropped on a guess.
bool below_readable(const hx::Cell& cell, const CharSizeMap& sizes) {
  bool any = false;
  for (const auto& p : cell.paragraphs()) {
    for (const auto& r : p.runs()) {
      const auto id = r.char_pr_id_ref();
      const auto it = id ? sizes.find(*id) : sizes.end();
      if (it == sizes.end() || it->second.height >= MIN_READABLE_HEIGHT) return false;
      any = true;
    }
  }
  return any;
}

// Processing-procedure tables describe the office's steps, not the applicant's.
bool is_flow(const Grid& g) {
  for (const auto& rec : g.order()) {
    const std::string n = norm(rec.text);
    if (n == "처리절차" || n.find("처리됩니다") != std::string::npos) return true;
  }
  return false;
}

class TablePass {
 public:
  TablePass(Adder& add, const std::string& tid, const hx::Table& t, const CharSizeMap& sizes)
      : add_(add), tid_(tid), sizes_(sizes), grid_(_grid(t)), view_(grid_, t.column_count()), flow_(is_flow(grid_)) {}

  void run() {
    for (const auto& info : grid_.order()) cell(info);
  }

 private:
  void cell(const GridRecord& info) {
    const hx::Cell& cell = info.cell;
    const std::string& txt = info.text;
    const long long r = info.r, c = info.c;

    // The cell's context: group (a first-column cell over several rows),
    // left label, stripped text.
    std::string group;
    if (const GridRecord* first = view_.at(r, 0); first != nullptr && first != &info &&
                                                  _span(first->cell, "rowSpan") > 1) {
      group = first->label();
      if (tx::length(group) > GROUP_LABEL_MAX) group.clear();
    }
    std::string left = view_.name_left(info);
    const std::string stripped = tx::strip(txt);

    if (DATE.match(txt)) {
      const std::string path = _path({group, left});
      add_(Kind::Date, path.empty() ? "날짜" : path, tid_, cell);
      return;
    }

    if (norm(stripped).empty() || is_unit(stripped) || stripped == "/" || _units_only(stripped)) {
      fill_cell(info, group, left, stripped);
      return;
    }

    if (const auto m = SIGN_LINE.match(txt); m && cell.paragraphs().size() == 1) {
      add_(Kind::Sign, _path({group, label_of(m->group(1))}), tid_, cell);
      return;
    }

    if (SIGN.match(txt)) {
      const GridRecord* lc = view_.at(r, c + 1);
      if (lc != nullptr && lc != &info && !lc->value && !left.empty()) {
        add_(Kind::Sign, _path({group, left}), tid_, cell);
      }
      return;
    }

    if (may_hold_fields(txt) && _para_fields(add_, tid_, cell, group, left)) return;

    if (CHECK.search(txt)) {
      check_cell(info, group, left);
      return;
    }

    if (const auto m = TPAREN.match(txt)) {
      const std::string title = norm(m->group(1));
      if (TITLE.search(title)) {
        add_(Kind::Tparen, _path({"서식 제목", title + " 앞 괄호"}), tid_, cell);
        return;
      }
    }

    if (PAREN.search(txt)) {
      std::map<std::string, int> seen;
      for (const auto& m : PAREN.finditer(txt)) {
        const std::string k = m.group(1);
        const int n = seen[k]++;
        std::string path = _path({group, left, tx::strip(k)});
        if (n > 0) path += " [" + std::to_string(n + 1) + "번째]";
        Extra x;
        x.key = k;
        x.occ = n;
        add_(Kind::Paren, std::move(path), tid_, cell, std::move(x));
      }
      return;
    }

    if (FORM_HEAD.search(txt)) return;

    const std::string& lab = info.label();
    if (_is_in_cell_label(cell, lab, info, view_) && !_agency(lab) && !TITLE.search(norm(txt))) {
      add_(Kind::In, _path({group, lab}), tid_, cell);
    }
  }

  void fill_cell(const GridRecord& info, const std::string& group, std::string left,
                 const std::string& stripped) {
    const hx::Cell& cell = info.cell;
    const long long r = info.r, c = info.c;
    auto [above, nth] = view_.name_above(info);
    if (left == group) left.clear();
    if (above == group || above == left) above.clear();

    if (left.empty() && above.empty()) return;
    const long long h = cell.height(), w = cell.width();
    if ((h == 0 ? UNSTATED_HEIGHT : h) < MIN_BLANK_HEIGHT) return;
    if ((w == 0 ? UNSTATED_WIDTH : w) < MIN_BLANK_WIDTH) return;
    if (below_readable(cell, sizes_)) return;
    const std::string& naming = left.empty() ? above : left;
    if (GUIDE.search(naming) || CHECK.search(naming)) return;
    if (group.empty() && TITLE.search(norm(naming))) return;

    std::string label = _path({group, left, above});
    const std::string last = last_part(label);
    if (flow_ && !is_unit(stripped)) return;
    if (_agency(last)) return;
    if (tx::ends_with(last, ")") && last.find('(') == std::string::npos) return;
    for (long long cc = 0; cc < view_.column_count(); ++cc) {
      const GridRecord* rec = view_.at(r, cc);
      if (rec != nullptr && rec->has_box) return;
    }
    if (!above.empty() && left.empty() && nth > 1) label += " [" + std::to_string(nth) + "번째 줄]";

    if (is_unit(stripped)) {
      Extra x;
      x.unit = stripped;
      add_(Kind::Unit, label, tid_, cell, std::move(x));
    } else if (_units_only(stripped)) {
      std::vector<std::string> toks = tx::split_ws(stripped);
      for (std::size_t k = 0; k < toks.size(); ++k) {
        Extra x;
        x.unit = toks[k];
        x.occ = static_cast<int>(std::count(toks.begin(), toks.begin() + static_cast<long>(k), toks[k]));
        add_(Kind::Munit, _path({label, toks[k]}), tid_, cell, std::move(x));
      }
    } else if (stripped == "/") {
      const std::string path = _path({group, left});
      add_(Kind::Slash, path.empty() ? label : path, tid_, cell);
    } else {
      // A cell whose only content is a nested table is a container, not a
      // blank: writing into the paragraph that anchors the table would
      // damage the form. Its nested cells are visited on their own.
      if (!cell.tables().empty()) return;
      // Nor is a cell that holds a picture or a drawing: a value would be
      // written over the logo, seal or signature in it.
      if (holds_drawing(cell)) return;
      // Neighbouring blank cells of one row with the same label are one slot.
      auto& slots = add_.slots();
      if (!slots.empty() && slots.back().kind == Kind::Put && slots.back().path == label) {
        SlotPlace& pw = add_.where().at(slots.back().id);
        if (pw.tid == tid_ && pw.row == r && pw.end == c) {
          pw.end = c + _span(cell);
          return;
        }
      }
      const std::string sid = add_(Kind::Put, label, tid_, cell);
      SlotPlace& p = add_.where().at(sid);
      p.row = r;
      p.end = c + _span(cell);
    }
  }

  void check_cell(const GridRecord& info, const std::string& group, const std::string& left) {
    const hx::Cell& cell = info.cell;
    std::vector<std::string> raw = CHECK.split(info.text);
    for (auto& piece : raw) piece = tx::strip(piece);
    std::vector<std::string> parts;
    for (const auto& piece : raw) parts.push_back(_opt_clean(piece));
    const auto suffix = _suffix_opts(raw);
    std::vector<std::string> opts;
    if (suffix && !suffix->empty()) {
      opts = *suffix;
    } else {
      for (std::size_t k = 1; k < parts.size(); ++k) {
        if (!parts[k].empty()) opts.push_back(parts[k]);
      }
    }
    if (opts.empty()) return;
    for (const auto& p : parts) {
      if (tx::length(p) > CHECK_PART_MAX) return;
    }
    for (const auto& o : opts) {
      if (GUIDE.search(o)) return;
    }
    std::string label = _path({group, left});
    if (label.empty()) label = "선택";

    // The check cells of one row with the same label are one slot.
    auto& slots = add_.slots();
    bool joined = false;
    if (!slots.empty() && slots.back().kind == Kind::Check && slots.back().path == label) {
      SlotPlace& lw = add_.where().at(slots.back().id);
      if (lw.tid == tid_ && lw.row == info.r) {
        lw.options->insert(lw.options->end(), opts.begin(), opts.end());
        lw.cells.push_back(cell);
        joined = true;
      }
    }
    if (!joined) {
      Extra x;
      x.options = std::make_shared<std::vector<std::string>>(opts);
      const std::string sid = add_(Kind::Check, label, tid_, cell, std::move(x));
      SlotPlace& p = add_.where().at(sid);
      p.row = info.r;
      if (suffix && !suffix->empty()) p.suffix = true;
    }

    // Options written with "( )" after them take their own text.
    std::vector<std::string> para_texts;
    for (const auto& p : cell.paragraphs()) para_texts.push_back(p.text());
    for (std::size_t k = 1; k < raw.size(); ++k) {
      const std::string& o = raw[k];
      const std::string& c0 = parts[k];
      if (c0.empty() || !EMPTY_PAREN.search(o)) continue;
      for (std::size_t pi = 0; pi < para_texts.size(); ++pi) {
        if (para_texts[pi].find(c0) == std::string::npos) continue;
        Extra x;
        x.para = static_cast<int>(pi);
        x.opt = c0;
        add_(Kind::Oparen, _path({label, c0 + " 내용"}), tid_, cell, std::move(x));
        break;
      }
    }
  }

  Adder& add_;
  const std::string& tid_;
  const CharSizeMap& sizes_;
  Grid grid_;
  TableView view_;
  bool flow_;
};

}  // namespace

Found build(const hx::Document& doc) {
  Found out;
  Adder add(out.slots, out.where);
  out.sizes = doc.char_shapes();
  for (const auto& [tid, t] : _iter_tables(doc)) TablePass(add, tid, t, out.sizes).run();
  return out;
}

}  // namespace cellmap
