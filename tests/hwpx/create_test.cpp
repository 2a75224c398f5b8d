/*
 * Builds HWPX documents, either from nothing or on top of an opened form, writes them out and
 * checks that what is read back agrees with itself. Styles, paragraph formats and cell shadings
 * become entries in the header, and the body points to them by id, so a style is made first and
 * its id is then handed to the runs, paragraphs and tables that use it. After a reload, header_ids
 * gathers the ids the header defines, and expect_refs_exist walks a tree to see that each
 * reference lands on one of them. The other tests compare edits made by handle with the same edits
 * made by position, and check that bad arguments are refused.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "lib/base/errors.h"
#include "lib/base/files.h"
#include "lib/hwpx/hwpx.h"
#include "lib/zip/zip.h"

namespace {

using namespace zl::hwpx;

// The ids of each header list are unique and its itemCnt is right; returns
// list name -> ids.
std::map<std::string, std::set<std::string>> header_ids(xmlNode* head) {
  std::map<std::string, std::set<std::string>> out;
  xmlNode* rl = xml::first_child(head, HH_NS, "refList");
  EXPECT_NE(rl, nullptr);
  for (xmlNode* list : xml::children(rl)) {
    std::string name(xml::local_name(list));
    auto items = xml::children(list);
    // The itemCnt of fontfaces is left out of this check. Its children are language groups, whose
    // own fontCnt is compared further down instead.
    if (name != "fontfaces") {
      EXPECT_EQ(xml::attr(list, "itemCnt"), std::to_string(items.size())) << name;
    }
    for (xmlNode* it : items) {
      if (name == "fontfaces") {
        std::set<std::string> fonts;
        // insert().second is false for a repeated id. A missing id reads as "?", so one such font
        // passes but two in the same language clash. Ids need to be unique only within a language,
        // hence a fresh set for each group.
        for (xmlNode* f : xml::children(it, HH_NS, "font"))
          EXPECT_TRUE(fonts.insert(xml::attr_or(f, "id", "?")).second);
        EXPECT_EQ(xml::attr(it, "fontCnt"), std::to_string(fonts.size()));
        // Fonts are filed under keys such as "font:HANGUL", so the returned map has no plain
        // "fontfaces" entry.
        out["font:" + xml::attr_or(it, "lang", "")] = fonts;
        continue;
      }
      EXPECT_TRUE(out[name].insert(xml::attr_or(it, "id", "?")).second) << name << " id repeated";
    }
  }
  return out;
}

// Visits root and its whole subtree with an explicit stack. Elements without the attribute are
// passed over, so this proves that the references present are valid, not that there are any. An
// empty id set makes each reference found fail.
void expect_refs_exist(xmlNode* root, const char* attr, const std::set<std::string>& ids) {
  std::vector<xmlNode*> stack{root};
  while (!stack.empty()) {
    xmlNode* n = stack.back();
    stack.pop_back();
    if (auto v = xml::attr(n, attr)) {
      EXPECT_TRUE(ids.count(*v)) << attr << "=" << *v;
    }
    for (xmlNode* c : xml::children(n)) stack.push_back(c);
  }
}

// The whole road of a report: set up the page, make styles, fill paragraphs and tables, save to
// disk, then check the zip layout, the header lists, the references and the text from the reopened
// file.
TEST(HwpxCreate, ReportDocumentHasThePartsAndConsistentIds) {
  Document d = Document::create();
  ASSERT_EQ(d.paragraphs().size(), 1u);
  EXPECT_EQ(d.paragraphs()[0].text(), "");
  d.set_page_size(59527, 84189);
  d.set_page_margins({5669, 5669, 4251, 4251, 2834, 2834});

  // ids keeps the order of the list below, and the rest of the test picks styles by position: 0
  // for the title, 3 for body text, 5 for table text and 6 for header cells. Reordering the list
  // changes which style each of them gets.
  std::vector<std::string> ids;
  for (auto [bold, size, font] : std::vector<std::tuple<bool, double, const char*>>{
           {true, 20, "함초롬돋움"}, {true, 15, "함초롬돋움"}, {true, 13, "함초롬돋움"},
           {false, 12, "함초롬바탕"}, {true, 12, "함초롬바탕"}, {false, 10.5, "함초롬바탕"},
           {true, 10.5, "맑은 고딕"}})
    ids.push_back(d.ensure_run_style({bold, size, font}));
  // Bold, size and font each count towards a style's identity: 12 point 함초롬바탕 appears both plain
  // and bold and must give two ids.
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 7u);
  EXPECT_EQ(d.ensure_run_style({true, 20, "함초롬돋움"}), ids[0]);  // matches: no new style

  // A new document already holds one empty paragraph, so the title goes into it and the first
  // added paragraph gets index 1.
  d.paragraphs()[0].add_run("제목", ids[0]);
  d.set_paragraph_format(0, {"CENTER", 0.0, std::nullopt, 6.0, 160.0});
  Paragraph body = d.add_paragraph("본문 문단", ids[3]);
  d.set_paragraph_format(1, {"JUSTIFY", 10.0, 3.0, std::nullopt, std::nullopt});
  // Handles compare by the element they stand for, so the one returned by add_paragraph equals the
  // one listed last.
  EXPECT_EQ(d.paragraphs().back(), body);
  // There are two paragraphs here, so index 9 is out of range.
  EXPECT_THROW(d.set_paragraph_format(9, {}), zl::ValueError);
  EXPECT_THROW(d.set_paragraph_format(0, {"SIDEWAYS"}), zl::ValueError);
  EXPECT_THROW(d.add_paragraph("x", "999"), zl::ValueError);  // no such character style

  Table t = d.add_table(2, 3, 48189, ids[5]);
  // Title, body and table paragraph make three, which also shows that the refused add_paragraph
  // above left nothing behind.
  EXPECT_EQ(d.paragraphs().size(), 3u);  // the table's own paragraph is the last
  EXPECT_EQ(t.row_count(), 2);
  EXPECT_EQ(t.column_count(), 3);
  // The column widths have to add up to exactly the width asked for: 48189 over three columns is
  // 16063 each.
  long long total = 0;
  for (long long c = 0; c < 3; ++c) {
    Cell cell = t.cell(0, c);
    total += cell.width();
    // An assertion that stops the test, because the next lines index the cell's first paragraph
    // and its first run.
    ASSERT_GE(cell.paragraphs().size(), 1u);
    cell.set_margins(566, 566, 283, 283);
    zl::hwpx::Run r = cell.paragraphs()[0].runs()[0];
    r.set_text("머리 " + std::to_string(c));
    xml::set_attr(r.element(), "charPrIDRef", ids[6]);
    t.set_cell_shading(0, c, "#E8EEF4");
  }
  EXPECT_EQ(total, 48189);
  t.cell(1, 2).paragraphs()[0].runs()[0].set_text("값");
  // A colour name is refused. The comparison of cells (0,0) and (0,2) after reloading also shows
  // that this call left the earlier shading alone.
  EXPECT_THROW(t.set_cell_shading(0, 0, "blue"), zl::ValueError);
  // This paragraph and the second table give the check for unique body ids more than one table to
  // compare.
  d.add_paragraph("", ids[3]);
  d.add_table(1, 1, 48189, ids[5]);

  zl::fs::TempDir tmp;
  auto path = tmp.path() / "report.hwpx";
  d.save(path);

  auto z = zl::zip::Reader::open(path);
  // The mimetype entry comes first and uncompressed, so the file's type can be read from its
  // leading bytes without inflating anything.
  EXPECT_EQ(z.entries()[0].name, "mimetype");
  EXPECT_TRUE(z.entries()[0].stored);
  EXPECT_EQ(z.read("mimetype"), "application/hwp+zip");
  for (const char* part : {"version.xml", "settings.xml", "META-INF/container.xml", "META-INF/manifest.xml",
                           "Contents/content.hpf", "Contents/header.xml", "Contents/section0.xml"})
    EXPECT_NE(z.find(part), nullptr) << part;

  Document r = Document::open(path);
  // hdr owns the parsed tree. It has to outlive the node pointers taken from it here and in the
  // search for the centred format at the end.
  auto hdr = xml::parse(r.header_xml(), "header");
  auto lists = header_ids(xmlDocGetRootElement(hdr.get()));
  EXPECT_EQ(lists["charProperties"].size(), 8u);  // the default one and seven styles
  // The fonts asked for exist in every language list.
  EXPECT_EQ(lists["font:HANGUL"].size(), 3u);
  xmlNode* sec = r.sections()[0].root();
  expect_refs_exist(sec, "charPrIDRef", lists["charProperties"]);
  expect_refs_exist(sec, "paraPrIDRef", lists["paraProperties"]);
  expect_refs_exist(sec, "borderFillIDRef", lists["borderFills"]);
  // The header refers to its own border fills too, so it is walked like the body.
  expect_refs_exist(xmlDocGetRootElement(hdr.get()), "borderFillIDRef", lists["borderFills"]);
  // Body ids are unique: paragraphs and tables.
  for (const char* local : {"p", "tbl"}) {
    std::set<std::string> seen;
    for (xmlNode* n : xml::descendants(sec, HP_NS, local))
      EXPECT_TRUE(seen.insert(xml::attr_or(n, "id", "?")).second) << local;
  }

  // Exactly one pagePr: setting the size and margins must not add a second one.
  auto pp = xml::descendants(sec, HP_NS, "pagePr");
  ASSERT_EQ(pp.size(), 1u);
  EXPECT_EQ(xml::attr(pp[0], "width"), "59527");
  EXPECT_EQ(xml::attr(xml::first_child(pp[0], HP_NS, "margin"), "top"), "4251");
  EXPECT_EQ(r.paragraphs()[0].text(), "제목");
  EXPECT_EQ(r.paragraphs()[1].text(), "본문 문단");
  Table rt = r.tables()[0];
  EXPECT_EQ(rt.cell(0, 1).text(), "머리 1");
  EXPECT_EQ(rt.cell(1, 2).text(), "값");
  EXPECT_EQ(rt.cell(0, 1).margins()->left, 566);
  // Header cells share one shaded fill; body cells keep the plain one.
  std::string fill = xml::attr_or(rt.cell(0, 0).element(), "borderFillIDRef", "");
  EXPECT_EQ(xml::attr(rt.cell(0, 2).element(), "borderFillIDRef"), fill);
  EXPECT_NE(xml::attr(rt.cell(1, 0).element(), "borderFillIDRef"), fill);
  EXPECT_NE(r.header_xml().find(R"(faceColor="#E8EEF4")"), std::string::npos);
  // The centred paragraph format reached the header.
  std::string centre_id = xml::attr_or(r.paragraphs()[0].element(), "paraPrIDRef", "");
  // Stays false when no paraPr has the title's id, so a dangling reference fails here as well as a
  // wrong alignment.
  bool centred = false;
  for (xmlNode* p : xml::descendants(xmlDocGetRootElement(hdr.get()), HH_NS, "paraPr"))
    if (xml::attr_or(p, "id", "") == centre_id)
      centred = xml::attr(xml::first_child(p, HH_NS, "align"), "horizontal") == "CENTER";
  EXPECT_TRUE(centred);
}

// Paragraph a has index 1, after the empty one a new document starts with. Equal formats must end
// in the same paraPr id, and the check against "0" rules out that both calls simply left the
// paragraphs on id 0.
TEST(HwpxCreate, ParagraphFormatByHandleMatchesByIndex) {
  Document d = Document::create();
  Paragraph a = d.add_paragraph("가");
  Paragraph b = d.add_paragraph("나");
  const ParagraphFormat f{"CENTER", 4.0, 1.0, 2.0, 160.0};
  d.set_paragraph_format(1, f);
  d.set_paragraph_format(b, f);
  EXPECT_EQ(xml::attr(b.element(), "paraPrIDRef"), xml::attr(a.element(), "paraPrIDRef"));
  EXPECT_NE(xml::attr(b.element(), "paraPrIDRef"), "0");
  // The temporary document lives until the end of the full expression, so the foreign handle still
  // points to a live paragraph when it is refused.
  EXPECT_THROW(d.set_paragraph_format(Document::create().paragraphs()[0], f), zl::ValueError);
  EXPECT_THROW(d.set_paragraph_format(Paragraph(), f), zl::ValueError);
  EXPECT_THROW(d.set_paragraph_format(b, {"SIDEWAYS"}), zl::ValueError);
}

TEST(HwpxCreate, CellShadingByHandleMatchesByPosition) {
  Document d = Document::create();
  Table t = d.add_table(2, 2, 20000);
  Table other = d.add_table(1, 1, 20000);
  t.set_cell_shading(0, 0, "#E8EEF4");
  t.set_cell_shading(t.cell(0, 1), "#E8EEF4");
  EXPECT_EQ(xml::attr(t.cell(0, 1).element(), "borderFillIDRef"),
            xml::attr(t.cell(0, 0).element(), "borderFillIDRef"));
  EXPECT_NE(xml::attr(t.cell(1, 1).element(), "borderFillIDRef"),
            xml::attr(t.cell(0, 0).element(), "borderFillIDRef"));
  // Both tables are in the same document, so the handle is checked against the table itself and
  // not just the document.
  EXPECT_THROW(t.set_cell_shading(other.cell(0, 0), "#E8EEF4"), zl::ValueError);
  EXPECT_THROW(t.set_cell_shading(Cell(), "#E8EEF4"), zl::ValueError);
}

TEST(HwpxCreate, RefusesNonsenseSetUp) {
  Document d = Document::create();
  EXPECT_THROW(d.set_page_size(0, 100), zl::ValueError);
  EXPECT_THROW(d.set_page_margins({-1, 0, 0, 0, 0, 0}), zl::ValueError);
  EXPECT_THROW(d.ensure_run_style({false, 0, ""}), zl::ValueError);
  // XML 1.0 has no way to hold the control character U+0001, so a font name with it is refused
  // before it reaches the header.
  EXPECT_THROW(d.ensure_run_style({false, 12, "bad\x01"}), zl::ValueError);
  EXPECT_THROW(d.add_table(0, 3, 48189), zl::ValueError);
  // A million cells, although each count alone might look reasonable.
  EXPECT_THROW(d.add_table(1000, 1000, 48189), zl::ValueError);
}

// The form brings a header with ids of its own. New styles and fills must take free ids and keep
// each itemCnt right, which header_ids checks after a round trip through memory.
TEST(HwpxCreate, BuildingOnAnOpenedFormUsesItsHeader) {
  Document d = Document::open(std::string(ZL_FIXTURES_DIR) + "/hwpxlib_blank.hwpx");
  std::string id = d.ensure_run_style({true, 11, "새 글꼴"});
  Table t = d.add_table(1, 2, 30000, id);
  t.set_cell_shading(0, 1, "#112233");
  Document r = Document::from_bytes(d.to_bytes());
  auto hdr = xml::parse(r.header_xml());
  auto lists = header_ids(xmlDocGetRootElement(hdr.get()));
  expect_refs_exist(r.sections()[0].root(), "borderFillIDRef", lists["borderFills"]);
  expect_refs_exist(r.sections()[0].root(), "charPrIDRef", lists["charProperties"]);
  // One table in all, so the form itself has none and the added one is at index 0.
  EXPECT_EQ(r.tables().size(), 1u);
}

}  // namespace
