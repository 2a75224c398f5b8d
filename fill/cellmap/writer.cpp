// The value writer: one writer per slot kind (named by its row of
// CELLMAP_KINDS), each editing the characters of the runs the cell already
// has.
//
// Places that the finder counted ("occ") or read as option texts are found
// again on the same joined text the finder read (the paragraph or cell text
// with inline marks rendered) and then mapped back to the one text piece that
// holds them; a place whose characters lie in two pieces is refused rather
// than looked for elsewhere, so a value never lands in a neighbouring place.
// A named parenthesis is the exception: its blanks are the place, wherever
// its other characters stand.
#include "fill/cellmap/writer.h"

#include <algorithm>
#include <set>

#include "fill/cellmap/finder.h"
#include "fill/cellmap/patterns.h"
#include "fill/cellmap/runs.h"
#include "lib/base/errors.h"
#include "lib/base/regex.h"
#include "lib/base/text.h"

namespace cellmap {

namespace hx = zl::hwpx;
namespace tx = zl::text;
using zl::rx::LazyRegex;
using zl::rx::Regex;

namespace {

const std::string SPLIT_HINT = " (글자 조각이 나뉘었을 수 있음)";

// Counting patterns of the bracketed and inline units: the finder's patterns,
// except that a number written by this writer may carry a minus sign, so that
// a negative value written earlier keeps its place in the count.
const LazyRegex BRUNIT_COUNT(std::string(R"(\[\s*(-?[\d.,]+\s*)?()") + BRACKET_U + R"()\s*\])");
const LazyRegex INLINE_COUNT(std::string(R"((?<![\d\]\[])([가-힣]{1,8})\s+(-?[\d.,]+\s+)?()") + INLINE_U +
                             R"()(?=[\s,)]|$))");
const LazyRegex EMAIL(R"([^@\s]+@[^@\s]+\.[^@\s]+)");
const LazyRegex SIGN_GAP(R"(([ \u3000]*)\(\s*서명)");
const LazyRegex TPAREN_GAP(R"(\(\s{3,}\))");
const LazyRegex YEAR_MARK(R"((\d{4}\s*)?년)");
const LazyRegex MONTH_MARK("[ \u3000]*월");
const LazyRegex DAY_MARK("[ \u3000]*일");
const LazyRegex WORD_START(R"(\w)");

// The accepted date forms, each read whole: a year of four digits, a month
// of 1 to 12 and a day of 1 to 31 in one or two digits (a leading zero
// allowed, for the day also a leading blank).
const LazyRegex DATE_FORMS[] = {
    LazyRegex(R"((\d\d\d\d)-(1[0-2]|0[1-9]|[1-9])-(3[01]|[12]\d|0[1-9]|[1-9]| [1-9]))"),
    LazyRegex(R"((\d\d\d\d)\.(1[0-2]|0[1-9]|[1-9])\.(3[01]|[12]\d|0[1-9]|[1-9]| [1-9]))"),
    LazyRegex(R"((\d\d\d\d)/(1[0-2]|0[1-9]|[1-9])/(3[01]|[12]\d|0[1-9]|[1-9]| [1-9]))"),
    LazyRegex(R"((\d\d\d\d)\.(1[0-2]|0[1-9]|[1-9])\.(3[01]|[12]\d|0[1-9]|[1-9]| [1-9])\.)"),
};

[[noreturn]] void refuse(std::string_view sid, const std::string& reason) { throw Refusal(sid, reason); }

bool is_option(const SlotPlace& w, const std::string& v) {
  return w.options && std::find(w.options->begin(), w.options->end(), v) != w.options->end();
}

std::optional<hx::Paragraph> paragraph_at(const hx::Cell& cell, std::optional<int> idx) {
  const auto ps = cell.paragraphs();
  if (!idx || *idx < 0 || static_cast<std::size_t>(*idx) >= ps.size()) return std::nullopt;
  return ps[*idx];
}

// `s` with its first match of `re` replaced literally by `repl`; nullopt
// when there is none.
std::optional<std::string> replace_first(const Regex& re, const std::string& s,
                                         const std::string& repl) {
  const auto m = re.search(s);
  if (!m) return std::nullopt;
  return s.substr(0, m->start()) + repl + s.substr(m->end());
}

// Runs `fn` on the pieces of every run of the paragraphs, in order, until
// one piece changes.
bool sub_in_paragraphs(const std::vector<hx::Paragraph>& ps, const PieceFn& fn) {
  for (const auto& p : ps)
    for (const auto& r : p.runs())
      if (_sub_in_run(r, fn)) return true;
  return false;
}

void check_number(std::string_view sid, const SlotPlace& w, const std::string& v) {
  if (!NUM.fullmatch(v))
    refuse(sid, "숫자만 넣어 주세요 (단위 '" + w.unit.value_or("") + "'는 양식에 이미 있음): '" + v +
                    "'");
}

// ---- entry and cell kinds ------------------------------------------------------

void put(std::string_view sid, const SlotPlace& w, const std::string& v) {
  const auto ps = w.cell.paragraphs();
  if (ps.empty()) refuse(sid, "칸에 글 문단이 없음");
  _set_first_run(ps.front(), v);
}

std::vector<std::string> value_lines(const std::string& v) {
  std::vector<std::string> lines;
  for (const auto& l : tx::splitlines(v)) {
    std::string s = tx::strip(l);
    if (!s.empty()) lines.push_back(std::move(s));
  }
  if (lines.empty()) lines.push_back(v);
  return lines;
}

int in_cell(std::string_view sid, const SlotPlace& w, const std::string& v) {
  const std::vector<std::string> lines = value_lines(v);
  const auto ps = w.cell.paragraphs();
  if (ps.empty() || ps.front().runs().empty()) refuse(sid, "칸 이름 글자를 찾지 못함");
  const hx::Paragraph& label = ps.front();
  if (SIGN_IN.search(label.text())) {
    const auto fn = [&](const std::string& s) -> std::optional<std::string> {
      const auto m = SIGN_IN.search(s);
      if (!m) return std::nullopt;
      return s.substr(0, m->start()) + lines[0] + "  " + m->group() + s.substr(m->end());
    };
    if (!sub_in_paragraphs({label}, fn)) refuse(sid, "'(서명 또는 인)' 글자를 찾지 못함");
  } else {
    _append_to_run(label.runs().back(), "  " + lines[0]);
  }
  for (std::size_t i = lines.size(); i-- > 1;) _append_para_after(label.element(), lines[i]);
  return static_cast<int>(lines.size());
}

void sign(std::string_view sid, const SlotPlace& w, const std::string& v) {
  const long long name_len = static_cast<long long>(tx::length(v));
  const auto put_name = [&](const std::string& s) -> std::optional<std::string> {
    const auto m = SIGN_GAP.search(s);
    if (!m) return std::nullopt;
    const std::string sp = m->group(1);
    const long long n = static_cast<long long>(tx::length(sp));
    const std::string keep = sp.empty() ? "" : tx::cut(sp, std::max(1LL, n - 2 * name_len - 2));
    return s.substr(0, m->start()) + keep + v + "  " + s.substr(m->end(1));
  };
  if (!sub_in_paragraphs(w.cell.paragraphs(), put_name))
    refuse(sid, "'(서명 또는 인)' 글자를 찾지 못함");
}

// One box to mark: the layout it was found in and its byte range there.
struct BoxAt {
  const Layout* layout;
  std::size_t begin, end;
};

// The texts the finder read the boxes and options from: each listed
// paragraph of a check list made in paragraphs, each whole cell otherwise.
std::vector<Layout> check_scopes(const SlotPlace& w) {
  std::vector<Layout> out;
  for (const auto& cell : w.cells) {
    if (!w.paras) {
      out.push_back(layout_of(cell));
      continue;
    }
    const auto ps = cell.paragraphs();
    for (std::size_t i = 0; i < ps.size(); ++i)
      if (std::find(w.paras->begin(), w.paras->end(), static_cast<int>(i)) != w.paras->end())
        out.push_back(layout_of(ps[i]));
  }
  return out;
}

// Whether a box's option text names `wanted`: the same text, or (when
// `filled`) the text that an earlier write left after filling the option's
// empty parentheses, 기타(공사) for 기타, as long as that is no option of
// its own.
bool names(const SlotPlace& w, const std::string& opt, const std::string& wanted, bool filled) {
  if (opt == wanted) return true;
  if (!filled || is_option(w, opt)) return false;
  return tx::starts_with(opt, wanted + "(") && tx::ends_with(opt, ")");
}

std::optional<BoxAt> find_box(const std::vector<Layout>& scopes, const SlotPlace& w,
                              const std::string& wanted, bool filled);

// The first box whose option text is `wanted` and whose characters stand in
// one text piece; an option whose parentheses were filled only when no box
// bears the option's own text.
std::optional<BoxAt> find_box(const std::vector<Layout>& scopes, const SlotPlace& w,
                              const std::string& wanted) {
  for (const bool filled : {false, true})
    if (auto b = find_box(scopes, w, wanted, filled)) return b;
  return std::nullopt;
}

std::optional<BoxAt> find_box(const std::vector<Layout>& scopes, const SlotPlace& w,
                              const std::string& wanted, bool filled) {
  const bool suffix = w.suffix.value_or(false);
  for (const Layout& l : scopes) {
    if (!l.exact) continue;
    const auto boxes = CHECK.finditer(l.text);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      const auto& b = boxes[i];
      std::size_t from, to;
      if (suffix) {
        from = i == 0 ? 0 : boxes[i - 1].end();
        to = b.start();
      } else {
        from = b.end();
        to = i + 1 < boxes.size() ? boxes[i + 1].start() : l.text.size();
      }
      const std::string opt = _opt_clean(WS_RUN.sub(" ", l.text.substr(from, to - from)));
      if (!names(w, opt, wanted, filled)) continue;
      if (!holder(l, b.start(), b.end())) continue;
      return BoxAt{&l, static_cast<std::size_t>(b.start()), static_cast<std::size_t>(b.end())};
    }
  }
  return std::nullopt;
}

void check(std::string_view sid, const SlotPlace& w, const std::string& v) {
  const std::vector<std::string> options = w.options ? *w.options : std::vector<std::string>{};
  std::vector<std::string> picks;
  if (!is_option(w, v) && w.multi.value_or(false)) {
    std::vector<std::string> bad;
    for (const auto& part : tx::split(v, ",")) {
      std::string p = tx::strip(part);
      if (p.empty()) continue;
      if (!is_option(w, p)) bad.push_back(p);
      picks.push_back(std::move(p));
    }
    if (picks.empty() || !bad.empty())
      refuse(sid, "선택지 중에서 쉼표로 골라 주세요 " + tx::bracket_list(options) + " (없는 것: " +
                      tx::bracket_list(bad) + ")");
    std::vector<std::string> distinct;
    for (const auto& p : picks)
      if (std::find(distinct.begin(), distinct.end(), p) == distinct.end()) distinct.push_back(p);
    picks = std::move(distinct);
  } else {
    if (!is_option(w, v)) refuse(sid, "선택지 중 하나를 그대로 써 주세요 " + tx::bracket_list(options));
    picks = {v};
  }

  // Every box is found on the unmarked text before any is marked, so that a
  // mark never changes the option text of another pick's box.
  const std::vector<Layout> scopes = check_scopes(w);
  std::vector<BoxAt> boxes;
  for (const auto& p : picks) {
    const auto b = find_box(scopes, w, WS_RUN.sub(" ", p));
    if (!b) refuse(sid, "선택지 '" + p + "' 체크칸을 찾지 못함" + SPLIT_HINT);
    boxes.push_back(*b);
  }
  // Last box first: marking a box never moves the boxes before it.
  std::sort(boxes.begin(), boxes.end(), [](const BoxAt& a, const BoxAt& b) {
    return a.layout != b.layout ? a.layout > b.layout : a.begin > b.begin;
  });
  for (const auto& b : boxes) {
    const bool bracket = b.layout->text[b.begin] == '[';
    replace_in_piece(*b.layout, b.begin, b.end, bracket ? "[√]" : "■");
  }
}

// The pieces holding any of the layout's characters [b, e), in order.
std::vector<const Placed*> overlapping(const Layout& l, std::size_t b, std::size_t e) {
  std::vector<const Placed*> out;
  for (const Placed& p : l.pieces)
    if (p.begin < e && b < p.end) out.push_back(&p);
  return out;
}

// Writes `number` in place of the blanks (or printed digits) before a date
// mark: the match [b, e) of the layout's text ends in the mark, which starts
// at k and lies in one piece. Held by one piece, the match becomes `number`
// and the mark; spread over pieces ("2016" | "년"), the number takes the
// place of what the first piece holds before the mark, the rest of that
// place empties, and the mark and every other character stay in their runs.
// Blanks that only marker elements make stay; the number goes before the mark.
void write_before_mark(const Layout& l, std::size_t b, std::size_t k, std::size_t e,
                       const std::string& number) {
  const std::string mark = l.text.substr(k, e - k);
  if (replace_in_piece(l, b, e, number + mark)) return;
  const std::vector<const Placed*> over = overlapping(l, b, k);
  if (over.empty()) {
    replace_in_piece(l, k, e, number + mark);
    return;
  }
  // From the last piece back, so that the places before stay where they were.
  for (std::size_t i = over.size(); i-- > 0;)
    replace_in_piece(l, std::max(b, over[i]->begin), std::min(k, over[i]->end), i == 0 ? number : "");
}

void date(std::string_view sid, const SlotPlace& w, const std::string& v) {
  const Date d = _parse_date(v);
  std::optional<hx::Paragraph> dp;
  for (const auto& p : w.cell.paragraphs())
    if (DATE.match(p.text())) {
      dp = p;
      break;
    }
  if (!dp) refuse(sid, "날짜 칸을 찾지 못함 (년, 월, 일이 한 문단에 있어야 함)");
  const std::pair<const Regex*, std::pair<std::string, int>> marks[] = {
      {&YEAR_MARK.get(), {"년", d.year}},
      {&MONTH_MARK.get(), {"월", d.month}},
      {&DAY_MARK.get(), {"일", d.day}}};
  // The marks are found on the paragraph's joined text, however its runs
  // split it, and every one before any number is written, so that a date is
  // written whole or not at all.
  const Layout l = layout_of(*dp);
  struct Place {
    std::size_t b, k, e;
    std::string number;
  };
  std::vector<Place> places;
  std::size_t from = 0;
  for (const auto& [re, mk] : marks) {
    const auto m = l.exact ? re->search(l.text, from) : std::nullopt;
    if (!m || !holder(l, m->end() - mk.first.size(), m->end()))
      refuse(sid, "날짜 '" + mk.first + "' 자리를 찾지 못함");
    const auto b = static_cast<std::size_t>(m->start()), e = static_cast<std::size_t>(m->end());
    places.push_back({b, e - mk.first.size(), e, " " + std::to_string(mk.second)});
    from = e;
  }
  for (auto p = places.rbegin(); p != places.rend(); ++p) write_before_mark(l, p->b, p->k, p->e, p->number);
}

// ---- in-text kinds ---------------------------------------------------------------

void unit(std::string_view sid, const SlotPlace& w, const std::string& v) {
  const std::string u = w.unit.value_or("");
  if (u == "@") {
    if (!EMAIL.fullmatch(v))
      refuse(sid, "전자우편 주소 형식으로 넣어 주세요 (예: hong@example.com): '" + v + "'");
  } else {
    check_number(sid, w, v);
  }
  const std::string repl = u == "@" ? v : v + " " + u;
  const auto fn = [&](const std::string& s) -> std::optional<std::string> {
    const auto k = s.find(u);
    if (u.empty() || k == std::string::npos) return std::nullopt;
    return s.substr(0, k) + repl + s.substr(k + u.size());
  };
  if (!sub_in_paragraphs(w.cell.paragraphs(), fn)) refuse(sid, "단위 글자를 찾지 못함");
}

// The occ-th match of `re` in the layout's text, or nullopt.
std::optional<zl::rx::Match> nth_match(const Regex& re, const Layout& l, int occ) {
  if (!l.exact || occ < 0) return std::nullopt;
  auto ms = re.finditer(l.text);
  if (static_cast<std::size_t>(occ) >= ms.size()) return std::nullopt;
  return ms[occ];
}

void bunit(std::string_view sid, const SlotPlace& w, const std::string& v) {
  check_number(sid, w, v);
  const std::string missing = "'[ " + w.unit.value_or("") + "]' 자리를 찾지 못함" + SPLIT_HINT;
  const auto p = paragraph_at(w.cell, w.para);
  if (!p) refuse(sid, missing);
  const Layout l = layout_of(*p);
  const auto m = nth_match(BRUNIT_COUNT, l, w.occ.value_or(0));
  if (!m) refuse(sid, missing);
  if (m->has(1) && m->end(1) > m->start(1)) refuse(sid, "이미 값이 든 자리");
  if (!replace_in_piece(l, m->start(), m->end(), "[ " + v + " " + m->group(2) + "]"))
    refuse(sid, missing);
}

void iunit(std::string_view sid, const SlotPlace& w, const std::string& v) {
  check_number(sid, w, v);
  const std::string missing = "'" + w.unit.value_or("") + "' 자리를 찾지 못함" + SPLIT_HINT;
  const auto p = paragraph_at(w.cell, w.para);
  if (!p) refuse(sid, missing);
  const Layout l = layout_of(*p);
  const auto m = nth_match(INLINE_COUNT, l, w.occ.value_or(0));
  if (!m) refuse(sid, missing);
  if (m->has(2) && m->end(2) > m->start(2)) refuse(sid, "이미 값이 든 자리");
  if (!replace_in_piece(l, m->start(), m->end(), m->group(1) + " " + v + " " + m->group(3)))
    refuse(sid, missing);
}

void munit(std::string_view sid, const SlotPlace& w, const std::string& v) {
  check_number(sid, w, v);
  const std::string u = w.unit.value_or("");
  const Regex rx("(?<![^\\s\\d.,])" + zl::rx::escape(u) + "(?!\\S)");
  const std::string missing = "단위 '" + u + "' 자리를 찾지 못함";
  if (u.empty()) refuse(sid, missing);
  const Layout l = layout_of(w.cell);
  const auto m = nth_match(rx, l, w.occ.value_or(0));
  if (!m) refuse(sid, missing);
  if (!replace_in_piece(l, m->start(), m->end(), v + " " + u)) refuse(sid, missing + SPLIT_HINT);
}

void oparen(std::string_view sid, const SlotPlace& w, const std::string& v) {
  const std::string opt = w.opt.value_or("");
  const std::string missing = "'" + opt + "( )' 괄호를 찾지 못함";
  if (opt.empty()) refuse(sid, missing);
  // An option never matches as the tail of a longer word: 전세 is not found
  // inside 월전세( ).
  const std::string guard = WORD_START.match(opt) ? "(?<!\\w)" : "";
  const Regex rx(guard + zl::rx::escape(opt) + "\\s*\\(\\s*\\)");
  const auto p = paragraph_at(w.cell, w.para);
  if (!p) refuse(sid, missing);
  const Layout l = layout_of(*p);
  const auto m = nth_match(rx, l, 0);
  if (!m) refuse(sid, missing);
  if (!replace_in_piece(l, m->start(), m->end(), opt + "(" + v + ")"))
    refuse(sid, missing + SPLIT_HINT);
}

void tparen(std::string_view sid, const SlotPlace& w, const std::string& v) {
  const std::string repl = "(" + v + ")";
  if (!sub_in_paragraphs(w.cell.paragraphs(),
                         [&](const std::string& s) { return replace_first(TPAREN_GAP, s, repl); }))
    refuse(sid, "제목 괄호를 찾지 못함");
}

void slash(std::string_view sid, const SlotPlace& w, const std::string& v) {
  const auto k = v.find('/');
  const std::string before = tx::strip(v.substr(0, k));
  const std::string after = k == std::string::npos ? "" : tx::strip(v.substr(k + 1));
  const std::string repl = after.empty() ? before + " /" : before + " / " + after;
  const auto fn = [&](const std::string& s) -> std::optional<std::string> {
    const auto j = s.find('/');
    if (j == std::string::npos) return std::nullopt;
    return s.substr(0, j) + repl + s.substr(j + 1);
  };
  if (!sub_in_paragraphs(w.cell.paragraphs(), fn)) refuse(sid, "'/' 글자를 찾지 못함");
}

void colon(std::string_view sid, const SlotPlace& w, const std::string& v) {
  const auto p = paragraph_at(w.cell, w.para);
  if (!p || p->runs().empty()) refuse(sid, "칸 이름 글자를 찾지 못함");
  _append_to_run(p->runs().back(), " " + v);
}

// Same-named parentheses of the cell that earlier writes of this fill have
// filled: they no longer hold blanks, so the count of blank ones skips them.
int filled_before(const Where& where, const SlotPlace& w) {
  int n = 0;
  for (const auto& [id, e] : where)
    if (e.kind == Kind::Paren && e.lines && e.cell == w.cell && e.key == w.key &&
        e.occ.value_or(0) < w.occ.value_or(0))
      ++n;
  return n;
}

void paren(std::string_view sid, const Where& where, const SlotPlace& w, const std::string& v) {
  const std::string key = w.key.value_or("");
  const int occ = w.occ.value_or(0);
  const std::string head = "(" + key + ":";
  const Regex rx("\\(" + zl::rx::escape(key) + ":(\\s{3,})\\)");
  const Layout l = layout_of(w.cell);
  const auto m = nth_match(rx, l, occ - filled_before(where, w));
  if (!m) {
    if (occ != 0) refuse(sid, "괄호 자리를 찾지 못함 (같은 이름 괄호 " + std::to_string(occ + 1) + "번째)");
    refuse(sid, "괄호 자리를 찾지 못함" + SPLIT_HINT);
  }
  const std::size_t b = m->start(), e = m->end();
  if (replace_in_piece(l, b, e, head + " " + v + ")")) return;
  // Split by a marker: "(key:" whole in one piece, the blanks and ")" after it.
  if (replace_in_piece(l, b, b + head.size(), head + " " + v)) return;
  // Spread over pieces of one run or of several ("(이유" | " :" | "      )"):
  // the value takes the place of the blanks in the first piece that holds
  // some of them; the other pieces, and so their runs' shapes, stay as they are.
  const std::size_t bs = m->start(1), be = m->end(1);
  const std::vector<const Placed*> over = overlapping(l, bs, be);
  const Placed* at = over.empty() ? nullptr : over.front();
  if (!at || !replace_in_piece(l, std::max(bs, at->begin), std::min(be, at->end), " " + v))
    refuse(sid, "괄호 자리를 찾지 못함" + SPLIT_HINT);
}

// ---- one writer for each kind ---------------------------------------------------

// Writes a value of one kind; returns the number of lines it took.
using KindWriter = int (*)(std::string_view sid, const Where& where, const SlotPlace& w, const std::string& v);

template <void (*Write)(std::string_view, const SlotPlace&, const std::string&)>
int one_line(std::string_view sid, const Where&, const SlotPlace& w, const std::string& v) {
  Write(sid, w, v);
  return 1;
}

int in_lines(std::string_view sid, const Where&, const SlotPlace& w, const std::string& v) {
  return in_cell(sid, w, v);
}

int paren_line(std::string_view sid, const Where& where, const SlotPlace& w, const std::string& v) {
  paren(sid, where, w, v);
  return 1;
}

constexpr KindWriter WRITERS[] = {
#define CELLMAP_WRITER(kind, name, writer, read_back, keys) writer,
    CELLMAP_KINDS(CELLMAP_WRITER)
#undef CELLMAP_WRITER
};

KindWriter writer_of(Kind k) {
  const auto i = static_cast<std::size_t>(k);
  if (i >= KIND_COUNT) throw std::out_of_range("no writer for slot kind " + std::to_string(i));
  return WRITERS[i];
}

// ---- preamble ---------------------------------------------------------------------

void write_slot(Where& where, std::string_view sid, std::string_view value) {
  SlotPlace& w = where.at(sid);
  if (!tx::is_valid_utf8(value)) refuse(sid, "글자 인코딩이 올바르지 않은 값 (UTF-8이 아님)");
  const std::string v = tx::strip(value);
  if (const std::size_t n = value_chars(v); n > MAX_VALUE_CHARS)
    refuse(sid, "값이 너무 긺 — 한 칸에 " + std::to_string(MAX_VALUE_CHARS) + "자까지 쓸 수 있음 (줄 하나는 " +
                    std::to_string(LINE_CHARS) + "자로 셈), 이 값은 " + std::to_string(n) + "자");
  if (w.kind != Kind::In && v.find_first_of("\n\r") != std::string::npos)
    refuse(sid, "줄바꿈은 '칸 안 쓰기(in)' 자리에만 쓸 수 있음");
  // Checked before anything is written: the document could not be saved.
  if (!hx::xml::is_xml_text(v)) refuse(sid, "문서에 쓸 수 없는 제어 문자가 든 값");

  w.lines = writer_of(w.kind)(sid, where, w, v);
}

}  // namespace

std::size_t value_chars(std::string_view value) {
  const std::string v = tx::strip(value);
  return tx::length(v) + (value_lines(v).size() - 1) * LINE_CHARS;
}

Date _parse_date(std::string_view v) {
  const std::string s = tx::strip(v);
  for (const Regex& form : DATE_FORMS) {
    const auto m = form.fullmatch(s);
    if (!m) continue;
    const Date d{static_cast<int>(*tx::parse_int(m->group(1))),
                 static_cast<int>(*tx::parse_int(m->group(2))),
                 static_cast<int>(*tx::parse_int(m->group(3)))};
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
    const int last = d.month == 2 && leap ? 29 : days[d.month - 1];
    if (d.year >= 1 && d.day <= last) return d;
  }
  throw zl::ValueError("날짜 형식이 아님: '" + std::string(v) + "' (예: 2026-11-01)");
}

void write(Where& where, std::string_view sid, std::string_view value) {
  write_slot(where, sid, value);
  for (const auto& cell : where.at(sid).cells) cell.table().mark_dirty();
}

}  // namespace cellmap
