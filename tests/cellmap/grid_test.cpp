// Table walk, grid records and the label searches, on small built forms.
#include <gtest/gtest.h>

#include "fill/cellmap/finder.h"
#include "form.h"

namespace cm = cellmap;
using formtest::make_form;
using formtest::table;

namespace {

std::vector<std::string> ids(const std::vector<std::pair<std::string, zl::hwpx::Table>>& ts) {
  std::vector<std::string> out;
  for (const auto& t : ts) out.push_back(t.first);
  return out;
}

TEST(CellmapGrid, TableIdsAreBreadthFirst) {
  using V = std::vector<std::string>;
  EXPECT_TRUE(cm::_iter_tables(*make_form({})->doc).empty());

  auto outer = table({{"가", "나"}, {"다", ""}});
  outer.at(1, 1).nested.push_back(table({{"안"}}));
  outer.at(1, 1).nested.push_back(table({{"안2"}}));
  auto deep = table({{"깊은", ""}});
  deep.at(0, 1).nested.push_back(table({{"더 깊은"}}));
  outer.at(0, 0).nested.push_back(deep);
  auto f = make_form({outer, table({{"둘째"}})});
  const auto ts = cm::_iter_tables(*f->doc);
  // Both top-level tables first, then the nested ones by holding cell, then
  // the table two deep.
  EXPECT_EQ(ids(ts), V({"0", "1", "0.0-0.0", "0.1-1.0", "0.1-1.1", "0.0-0.0.0-1.0"}));
  EXPECT_EQ(ts[2].second.cells().front().text(), "깊은");
  EXPECT_EQ(ts[5].second.cells().front().text(), "더 깊은");
}

TEST(CellmapGrid, MergedCellIsOneRecordAtEveryPosition) {
  // A cell over two rows and three columns, holding one nested table.
  auto t = table({{"가", "나", "<", "<"}, {"다", "^", "^", "^"}, {"", "라", "", ""}});
  t.at(0, 1).nested.push_back(table({{"안"}}));
  auto f = make_form({t});
  const auto ts = cm::_iter_tables(*f->doc);
  ASSERT_EQ(ts.size(), 2u);  // the nested table once
  EXPECT_EQ(ts[1].first, "0.0-1.0");

  const cm::Grid g = cm::_grid(ts[0].second);
  ASSERT_EQ(g.order().size(), 7u);
  const cm::GridRecord* big = g.at(1, 3);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big, g.at(0, 1));
  EXPECT_EQ(big->r, 0);
  EXPECT_EQ(big->c, 1);
  EXPECT_EQ(g.positions_of(big), 6u);
  EXPECT_EQ(big->text, "나");
  EXPECT_EQ(g.at(2, 0)->text, "");
  EXPECT_EQ(g.at(3, 0), nullptr);
  EXPECT_EQ(g.at(0, 4), nullptr);
  // Reading order: by anchor row, then column.
  std::vector<std::string> texts;
  for (const auto& rec : g.order()) texts.push_back(rec.text);
  EXPECT_EQ(texts, std::vector<std::string>({"가", "나", "다", "", "라", "", ""}));
  EXPECT_EQ(cm::_span(big->cell), 3);
  EXPECT_EQ(cm::_span(big->cell, "rowSpan"), 2);
  EXPECT_EQ(cm::_span(g.at(0, 0)->cell), 1);
}

using LN = std::pair<std::string, int>;

// The label searches on one table.
struct View {
  std::unique_ptr<formtest::Form> form;
  cm::Grid grid;
  std::unique_ptr<cm::TableView> view;
  explicit View(const formtest::TableDesc& t)
      : form(make_form({t})), grid(cm::_grid(form->doc->tables().at(0))),
        view(std::make_unique<cm::TableView>(grid, form->doc->tables().at(0).column_count())) {}
  const cm::GridRecord& at(long long r, long long c) const { return *grid.at(r, c); }
  std::string left(long long r, long long c) const { return view->name_left(at(r, c)); }
  std::pair<std::string, int> above(long long r, long long c) const { return view->name_above(at(r, c)); }
};

TEST(CellmapLabels, LeftLabel) {
  View v(table({{"신청인", "□ 예", "", "", "가나다라마바사아자차카타파하가나다라마바사아자차카타파하가나다", ""}}));
  EXPECT_EQ(v.left(0, 0), "");
  // Blank and check-box cells are passed over.
  EXPECT_EQ(v.left(0, 3), "신청인");
  // The nearest label has 31 characters: no label, even with one further left.
  EXPECT_EQ(v.left(0, 5), "");
  View w(table({{"1. 성  명", "<", ""}}));
  EXPECT_EQ(w.left(0, 2), "성 명");  // a label cell over two columns is met once
}

TEST(CellmapLabels, UpperLabelAndRowOrdinal) {
  View v(table({{"성명", "주소"}, {"", ""}, {"", "^"}, {"", ""}}));
  EXPECT_EQ(v.above(0, 0), LN("", 0));
  EXPECT_EQ(v.above(1, 0), LN("성명", 1));
  EXPECT_EQ(v.above(2, 0), LN("성명", 2));
  EXPECT_EQ(v.above(3, 0), LN("성명", 3));
  // A blank cell over two rows adds 2.
  EXPECT_EQ(v.above(3, 1), LN("주소", 3));

  // The first label above stands in a row that also holds a blank cell: no
  // header row, and the true header higher up is not tried.
  View w(table({{"성명", "주소"}, {"비고", ""}, {"", ""}}));
  EXPECT_EQ(w.above(2, 0), LN("", 0));
  EXPECT_TRUE(w.view->header_row(0));
  EXPECT_FALSE(w.view->header_row(1));

  // Label lengths: 20 characters pass, 21 do not.
  View x(table({{"가나다라마바사아자차카타파하가나다라마바", "가나다라마바사아자차카타파하가나다라마바사"}, {"", ""}}));
  EXPECT_EQ(x.above(1, 0).first, "가나다라마바사아자차카타파하가나다라마바");
  EXPECT_EQ(x.above(1, 1), LN("", 0));
}

TEST(CellmapLabels, UpperLabelSpanLimit) {
  // Over a one-column cell a label of 6 columns is accepted, 7 refused; over
  // a three-column cell 9 and 10.
  const std::vector<std::string> six = {"머리", "<", "<", "<", "<", "<"};
  View v(table({six, {"", "", "", "", "", ""}}));
  EXPECT_EQ(v.above(1, 0).first, "머리");
  View w(table({{"머리", "<", "<", "<", "<", "<", "<"}, {"", "", "", "", "", "", ""}}));
  EXPECT_EQ(w.above(1, 0).first, "");
  View x(table({{"머리", "<", "<", "<", "<", "<", "<", "<", "<"}, {"", "<", "<", "", "", "", "", "", ""}}));
  EXPECT_EQ(x.above(1, 0).first, "머리");
  View y(table({{"머리", "<", "<", "<", "<", "<", "<", "<", "<", "<"}, {"", "<", "<", "", "", "", "", "", "", ""}}));
  EXPECT_EQ(y.above(1, 0).first, "");
}

TEST(CellmapLabels, InCellLabel) {
  auto in_cell = [](formtest::TableDesc t) {
    View v(t);
    const auto& info = v.at(0, 0);
    return cm::_is_in_cell_label(info.cell, cm::label_of(info.text), info, *v.view);
  };
  auto top = [](formtest::TableDesc t) {
    t.at(0, 0).valign = "TOP";
    return t;
  };
  EXPECT_TRUE(in_cell(top(table({{"신청 사유", "<", "<"}}))));                     // nothing on the right
  EXPECT_TRUE(in_cell(top(table({{"신청 사유", "<", "<", "비고"}}))));             // a label cell on the right
  EXPECT_TRUE(in_cell(top(table({{"신청 사유", "<", "<", "□ 예 □ 아니오"}}))));  // a check-box cell
  EXPECT_FALSE(in_cell(top(table({{"신청 사유", "<", "<", ""}}))));               // a blank cell takes it
  EXPECT_FALSE(in_cell(top(table({{"신청 사유", "<"}}))));                        // two columns only
  EXPECT_FALSE(in_cell(table({{"신청 사유", "<", "<"}})));                        // centred
  EXPECT_FALSE(in_cell(top(table({{"가나다라마바사아자차카타파하가나다라마바사아자차카타파하가나다", "<", "<"}}))));
  // A 41-character text over two lines (short once collapsed); 40 pass.
  EXPECT_FALSE(in_cell(top(table({{"사유" + std::string(36, ' ') + "\n내용", "<", "<"}}))));
  EXPECT_TRUE(in_cell(top(table({{"사유" + std::string(35, ' ') + "\n내용", "<", "<"}}))));
  EXPECT_TRUE(in_cell(top(table({{"사유" + std::string(60, ' ') + "내용", "<", "<"}}))));  // one line
}

}  // namespace
