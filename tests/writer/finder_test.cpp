// The writer finds each place again the way the finder found it: cells laid
// out with inline marks and split runs go through `build`, then through a
// whole fill (write, save, reopen, read back, prove).
#include <gtest/gtest.h>

#include "fill/cellmap.h"
#include "fill/cellmap/writer.h"
#include "fixture.h"

using namespace wtest;

namespace {

// A form of one row: a label cell and the cell under test.
struct Built {
  // The document `found` was built from; a fill needs both, so they are kept together.
  std::unique_ptr<Form> form;
  cellmap::Found found;
};

// The label goes in column 0 and `paras` in column 1 of a single row, which is why `text_after`
// reads cell (0, 1).
Built built(const std::string& label, const std::string& paras) {
  Built b;
  b.form = Form::with_table({{CellSpec{tp(label), 8000}, CellSpec{paras}}});
  b.found = cellmap::build(*b.form->doc);
  return b;
}

std::string listing(const Built& b) { return cellmap::slots_for_ai(b.found.slots); }

// Reads the reopened document, so the expectations cover what reached the saved file and not just
// the document in memory.
std::string text_after(const FillResult& r) { return r.reopened->tables()[0].cell(0, 1).text(); }

TEST(FinderAndWriter, CheckBoxSplitByAMarker) {
  // The marker sits between the brackets of the first box only. The finder still lists both
  // options, and 아니오, whose box is whole, can be ticked.
  auto b = built("동의 여부", p(raw_run(t("[" + MARK_ON + "] 예 [ ] 아니오"))));
  ASSERT_EQ(listing(b), "S1\tcheck\t동의 여부 선택지=['예', '아니오']");
  {
    const auto r = fill(*b.form, b.found.where, {{"S1", "아니오"}});
    EXPECT_TRUE(r.errors.empty());
    EXPECT_TRUE(r.missing.empty());
    EXPECT_EQ(text_after(r), "[] 예 [√] 아니오");
    // The mark stands by 아니오: the read-back check refuses 예.
    const auto texts = cellmap::texts_at(*r.reopened, r.allowed);
    EXPECT_FALSE(cellmap::verify_text(b.found.where.at("S1"), texts.begin()->second, "예"));
    EXPECT_EQ(changed_outside(b.form->path, b.form->saved(), r.allowed), "");
  }
  // A fresh form, because the first fill already ticked a box in `b`. Choosing the split box must
  // give an error and leave both boxes unticked.
  auto c = built("동의 여부", p(raw_run(t("[" + MARK_ON + "] 예 [ ] 아니오"))));
  const auto r = fill(*c.form, c.found.where, {{"S1", "예"}});
  EXPECT_EQ(r.errors.at("S1"), "S1: 선택지 '예' 체크칸을 찾지 못함 (글자 조각이 나뉘었을 수 있음)");
  EXPECT_EQ(text_after(r), "[] 예 [ ] 아니오");
}

TEST(FinderAndWriter, CheckOptionReachingIntoTheNextParagraph) {
  // The option's name runs over the paragraph break, which the listing shows as a space and the
  // cell text as a line break. Ticking it changes only the box.
  auto b = built("동의 여부", tp("□ 예 □ 아니오") + tp("※ 해당란에 표시"));
  ASSERT_EQ(listing(b), "S1\tcheck\t동의 여부 선택지=['예', '아니오 ※ 해당란에 표시']");
  const auto r = fill(*b.form, b.found.where, {{"S1", "아니오 ※ 해당란에 표시"}});
  // The streamed message is evaluated only when the expectation fails, so `begin()` is not
  // dereferenced on an empty map.
  EXPECT_TRUE(r.errors.empty()) << r.errors.begin()->second;
  EXPECT_TRUE(r.missing.empty());
  EXPECT_EQ(text_after(r), "□ 예 ■ 아니오\n※ 해당란에 표시");
}

TEST(FinderAndWriter, BracketedUnitsAfterASplitBracket) {
  // The marker splits the first bracket, so S1 fails and its place stays blank. The 20 must still
  // land in the second bracket, and the failed S1 is reported in `errors`, not in `missing`.
  auto b = built("면적", p(raw_run(t("대지 [ " + MARK_ON + "㎡ ] 건축 [ ㎡ ]"))));
  ASSERT_EQ(listing(b), "S1\tbunit\t면적 > 대지 단위=㎡\nS2\tbunit\t면적 > 건축 단위=㎡");
  const auto r = fill(*b.form, b.found.where, {{"S1", "10"}, {"S2", "20"}});
  EXPECT_EQ(r.errors.at("S1"), "S1: '[ ㎡]' 자리를 찾지 못함 (글자 조각이 나뉘었을 수 있음)");
  EXPECT_EQ(r.done, std::vector<std::string>{"S2"});
  EXPECT_TRUE(r.missing.empty());
  EXPECT_EQ(text_after(r), "대지 [ ㎡ ] 건축 [ 20 ㎡]");
}

TEST(FinderAndWriter, InlineUnitsAfterASplitPlace) {
  // Both places have the unit 층. When the split first one cannot be found, its 5 must not slip
  // into the second, which takes only the 2 of S2.
  auto b = built("층수", p(raw_run(t("지상 " + MARK_ON + "층, 지하 층"))));
  ASSERT_EQ(listing(b), "S1\tiunit\t층수 > 지상 단위=층\nS2\tiunit\t층수 > 지하 단위=층");
  const auto r = fill(*b.form, b.found.where, {{"S2", "2"}, {"S1", "5"}});
  EXPECT_EQ(r.errors.at("S1"), "S1: '층' 자리를 찾지 못함 (글자 조각이 나뉘었을 수 있음)");
  EXPECT_TRUE(r.missing.empty());
  EXPECT_EQ(text_after(r), "지상 층, 지하 2 층");
}

TEST(FinderAndWriter, MonthlyRentAndLumpSumDeposit) {
  // 전세 is also the tail of 월전세, so a plain search for it would stop at the first option. Here 전세
  // must tick the second box and 5억 must go into the second parentheses.
  auto b = built("임대차 구분", tp("□ 월전세( ) □ 전세( )"));
  ASSERT_EQ(listing(b),
            "S1\tcheck\t임대차 구분 선택지=['월전세', '전세']\n"
            "S2\toparen\t임대차 구분 > 월전세 내용\n"
            "S3\toparen\t임대차 구분 > 전세 내용");
  const auto r = fill(*b.form, b.found.where, {{"S3", "5억"}, {"S2", "30만"}, {"S1", "전세"}});
  EXPECT_TRUE(r.errors.empty());
  EXPECT_TRUE(r.missing.empty());
  EXPECT_EQ(text_after(r), "□ 월전세(30만) ■ 전세(5억)");
  EXPECT_EQ(changed_outside(b.form->path, b.form->saved(), r.allowed), "");
  // The box first, then the parentheses: the same result.
  auto c = built("임대차 구분", tp("□ 월전세( ) □ 전세( )"));
  const auto r2 = fill(*c.form, c.found.where, {{"S1", "월전세"}, {"S3", "5억"}, {"S2", "30만"}});
  EXPECT_TRUE(r2.errors.empty());
  EXPECT_TRUE(r2.missing.empty());
  EXPECT_EQ(text_after(r2), "■ 월전세(30만) □ 전세(5억)");
}

TEST(FinderAndWriter, SameNamedParenthesesInAnyOrder) {
  // Both labels read 전화, so only their order tells them apart: the listing marks the second with
  // [2번째], and each number must reach its own parentheses. The five blanks give way to one space
  // and the value.
  auto b = built("연락처", tp("(전화:     ) (전화:     )"));
  ASSERT_EQ(listing(b), "S1\tparen\t연락처 > 전화\nS2\tparen\t연락처 > 전화 [2번째]");
  const auto r = fill(*b.form, b.found.where, {{"S1", "02-1234-5678"}, {"S2", "010-1234-5678"}});
  EXPECT_TRUE(r.errors.empty());
  EXPECT_TRUE(r.missing.empty());
  EXPECT_EQ(text_after(r), "(전화: 02-1234-5678) (전화: 010-1234-5678)");
}

}  // namespace
