// Every slot of the real forms filled with a plausible value, saved, opened
// again and proved by the read-back check; nothing outside the written cells
// changes.
#include <gtest/gtest.h>

#include <set>

#include "fill/cellmap.h"
#include "fill/cellmap/runs.h"
#include "fill/cellmap/writer.h"
#include "fill/integrity.h"
#include "fixture.h"

using namespace wtest;

namespace {

const char* const FORMS[] = {"A_form.hwpx",           "form_002.hwpx",    "blank_form_1-2hak.hwpx",
                             "seoul_sihaengmun.hwpx", "30_table_merge_min.hwpx", "hwpxlib_SimpleTable.hwpx",
                             "hwpxlib_Table.hwpx",    "Skeleton.hwpx"};

std::string value_for(const cellmap::SlotPlace& w, int n) {
  const std::string k(cellmap::kind_name(w.kind));
  if (k == "put") return "홍길동" + std::to_string(n);
  if (k == "in") return "서울특별시 종로구 " + std::to_string(n);
  if (k == "date") return "2026-11-0" + std::to_string(1 + n % 9);
  if (k == "unit") return w.unit == "@" ? "hong@example.com" : "1,000";
  if (k == "munit" || k == "bunit") return std::to_string(10 + n);
  if (k == "iunit") return "84.5";
  if (k == "slash") return "3/5";
  if (k == "sign") return "홍길동";
  if (k == "check") {
    const auto& o = *w.options;
    if (w.multi.value_or(false) && o.size() > 1) return o[0] + ", " + o[1];
    return o.back();
  }
  if (k == "oparen") return "공사";
  if (k == "tparen") return "변경";
  if (k == "paren") return "값" + std::to_string(n);
  if (k == "colon") return "홍길동";
  return "x";
}

std::string path_of(const std::string& name) { return std::string(ZL_FIXTURES_DIR) + "/" + name; }

using Values = std::vector<std::pair<std::string, std::string>>;

// A plausible value for every slot, in slot order.
Values plausible(const cellmap::Where& where) {
  Values values;
  int n = 0;
  for (const auto& [sid, w] : where) values.emplace_back(sid, value_for(w, n++));
  return values;
}

// Fills the form as the fill tool does: every value must be written and
// proved, and the filled file must pass the package comparison.
FillResult fill_clean(Form& f, cellmap::Where& where, const Values& values) {
  auto r = fill(f, where, values);
  for (const auto& [sid, err] : r.errors) ADD_FAILURE() << sid << " refused: " << err;
  for (const auto& sid : r.missing) ADD_FAILURE() << sid << " not proved";
  EXPECT_EQ(r.done.size(), values.size());
  EXPECT_EQ(changed_outside(f.path, f.saved(), r.allowed), "");
  EXPECT_EQ(integrity::compare(f.path, f.saved(), r.allowed), integrity::ProblemList{});
  return r;
}

TEST(RealForms, EverySlotWrittenAndProved) {
  std::size_t total = 0;
  for (const char* name : FORMS) {
    SCOPED_TRACE(name);
    Form f(zl::fs::read_file(path_of(name)));
    auto found = cellmap::build(*f.doc);
    const auto r = fill_clean(f, found.where, plausible(found.where));
    // The input file was only read.
    EXPECT_EQ(zl::fs::read_file(f.path), zl::fs::read_file(path_of(name)));
    total += r.done.size();
  }
  EXPECT_GT(total, 100u);
}

// A form holding every kind the finder makes, filled through `build`.
TEST(RealForms, EveryKindThroughTheFinder) {
  CellSpec title{tp("(        ) 신고서")};
  CellSpec sign_line{tp("신청인        (서명 또는 인)")};
  const std::string tbl = table_xml({
      {title, CellSpec{tp("")}},
      {CellSpec{tp("성명"), 8000}, CellSpec{tp("")}},
      {CellSpec{tp("신고일"), 8000}, CellSpec{tp("    년    월    일")}},
      {CellSpec{tp("금액"), 8000}, CellSpec{tp("원")}},
      {CellSpec{tp("전자우편"), 8000}, CellSpec{tp("@")}},
      {CellSpec{tp("면적"), 8000}, CellSpec{tp("㎡   ㎡")}},
      {CellSpec{tp("비율"), 8000}, CellSpec{tp("/")}},
      {CellSpec{tp("구분"), 8000}, CellSpec{tp("□ 신규 □ 변경 □ 기타( )")}},
      {CellSpec{tp("건물"), 8000}, CellSpec{tp("대지 [ ㎡ ] 건축 [ ㎡ ]")}},
      {CellSpec{tp("층수"), 8000}, CellSpec{tp("지상 층, 지하 층")}},
      {CellSpec{tp("주소"), 8000}, CellSpec{tp("신청인 주소 :")}},
      {CellSpec{tp("연락처"), 8000}, CellSpec{tp("(전화:     ) (휴대전화:     )")}},
      // The word processor may keep one parenthesis in three runs.
      {CellSpec{tp("사유"), 8000}, CellSpec{p(run("(이유") + run(" :", 2) + run("      )", 3))}},
      {CellSpec{tp("서명"), 8000}, sign_line},
  });
  Form f(skeleton_package(table_para(tbl)));
  auto found = cellmap::build(*f.doc);
  std::set<std::string> kinds;
  for (const auto& [sid, w] : found.where) kinds.insert(std::string(cellmap::kind_name(w.kind)));
  EXPECT_EQ(kinds, (std::set<std::string>{"put", "date", "unit", "munit", "slash", "sign", "check", "oparen",
                                          "tparen", "paren", "bunit", "iunit", "colon"}))
      << cellmap::slots_for_ai(found.slots);
  fill_clean(f, found.where, plausible(found.where));
}

// A date printed with a year ("2026년   월   일", as a club's application
// form has it, saved by the word processor) takes a date of another year:
// the year printed is the writer's to replace, and the check of the filled
// file passes.
TEST(RealForms, DatesOverAPrintedYear) {
  const std::string path = std::string(ZL_HWP_FIXTURES_DIR) + "/pairs/club_application/from.hwpx";
  Form f(zl::fs::read_file(path));
  auto found = cellmap::build(*f.doc);
  Values values;
  for (const auto& [sid, w] : found.where)
    if (w.kind == cellmap::Kind::Date) values.emplace_back(sid, "2031-03-15");
  ASSERT_FALSE(values.empty());
  fill_clean(f, found.where, values);
}

// `package` as a program other than the word processor may write it: every
// cell's paragraphs straight in the cell (no hp:subList) and every table of
// a section's body straight in the section, outside any paragraph.
std::string hand_written(const std::string& package) {
  namespace xml = zl::hwpx::xml;
  using zl::hwpx::HP_NS;
  const auto z = zl::zip::Reader::from_bytes(package);
  zl::zip::Writer w;
  for (const auto& e : z.entries()) {
    if (e.name.rfind("Contents/section", 0) != 0) {
      w.add(e.name, z.read(e), !e.stored);
      continue;
    }
    auto d = xml::parse(z.read(e), e.name);
    xmlNode* root = xmlDocGetRootElement(d.get());
    for (xmlNode* tc : xml::descendants(root, HP_NS, "tc")) {
      xmlNode* sub = xml::first_child(tc, HP_NS, "subList");
      if (!sub) continue;
      while (sub->children) xml::insert_before(sub, sub->children);
      xml::remove(sub);
    }
    for (xmlNode* p : xml::children(root, HP_NS, "p"))
      for (xmlNode* r : xml::children(p, HP_NS, "run"))
        for (xmlNode* t : xml::children(r, HP_NS, "tbl")) xml::insert_before(p, t);
    w.add(e.name, xml::serialize(d.get()));
  }
  return w.finish();
}

// Slots as the assistant sees them, but for their ids.
std::multiset<std::string> listed(const cellmap::Found& found) {
  std::multiset<std::string> out;
  for (const auto& s : found.slots) out.insert(std::string(cellmap::kind_name(s.kind)) + " " + s.path);
  return out;
}

TEST(RealForms, AFormWrittenByHandListsAndTakesItsSlots) {
  const std::string name = "form_002.hwpx";
  SCOPED_TRACE(name);
  const std::string original = zl::fs::read_file(path_of(name));
  const auto want = listed(cellmap::build(zl::hwpx::Document::from_bytes(original)));
  ASSERT_GT(want.size(), 50u);
  Form f(hand_written(original));
  auto found = cellmap::build(*f.doc);
  EXPECT_EQ(listed(found), want);
  fill_clean(f, found.where, plausible(found.where));
}

// The writer places pieces on the text the document library gives for
// every paragraph and cell of the real forms.
TEST(RealForms, PiecesLieInTheLibraryText) {
  for (const char* name : FORMS) {
    SCOPED_TRACE(name);
    const auto doc = zl::hwpx::Document::open(path_of(name));
    const auto found = cellmap::build(doc);
    for (const auto& [sid, w] : found.where)
      for (const auto& cell : w.cells) {
        const auto l = cellmap::layout_of(cell);
        EXPECT_TRUE(l.exact) << sid;
        EXPECT_EQ(l.text, cell.text()) << sid;
        for (const auto& p : cell.paragraphs()) EXPECT_TRUE(cellmap::layout_of(p).exact) << sid;
        for (const auto& pl : l.pieces) EXPECT_EQ(l.text.substr(pl.begin, pl.end - pl.begin), pl.piece.get());
      }
  }
}

}  // namespace
