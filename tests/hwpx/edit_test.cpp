/*
 * Edits small documents built from XML strings and checks both the live tree and the bytes saved
 * from it. Changes made through runs, paragraphs and cells mark their section dirty by themselves,
 * and changing a paragraph's text also drops its stored line layout, which no longer fits. The xml
 * helpers below them work on bare nodes and mark nothing, so tests that use them call mark_dirty
 * before looking at the saved section. Both levels refuse text that XML cannot hold.
 */
#include <gtest/gtest.h>

#include "lib/base/errors.h"
#include "lib/hwpx/hwpx.h"
#include "lib/zip/zip.h"
#include "tests/hwpx/pkg.h"

namespace {

using namespace zl::hwpx;
using namespace hwpx_test;

// A stored line layout as it stands at the end of a paragraph. Tests add it to see whether an edit
// removes it.
const std::string LSA =
    R"(<hp:linesegarray><hp:lineseg textpos="0" vertpos="0" vertsize="1000"/></hp:linesegarray>)";

// Saves the document in memory and returns the raw XML of its first section, so escaping and
// namespace declarations can be checked as written and not as parsed again.
std::string saved_section(const Document& d) {
  return zl::zip::Reader::from_bytes(d.to_bytes()).read("Contents/section0.xml");
}

// Two cases of set_text: a run holding only a control, and a run whose text is split over two hp:t
// with a tab in the first.
TEST(HwpxEdit, SetRunTextDropsLineLayoutAndMarksTheSection) {
  Document d = open_sections({section(para("<hp:ctrl/>", LSA) +
                                      para("<hp:t>A<hp:tab/>B</hp:t><hp:t>C</hp:t>", LSA))});
  auto ps = d.paragraphs();
  EXPECT_FALSE(d.sections()[0].dirty());

  // A run without hp:t gets a new last child hp:t.
  zl::hwpx::Run r0 = ps[0].runs()[0];
  EXPECT_FALSE(r0.has_t());
  r0.set_text("x & <y>");
  EXPECT_TRUE(d.sections()[0].dirty());
  // The control stays as the first child and the new hp:t follows it, so setting text does not
  // throw away what else the run holds.
  auto kids = xml::children(r0.element());
  ASSERT_EQ(kids.size(), 2u);
  EXPECT_TRUE(xml::is_hp(kids[1], "t"));
  EXPECT_EQ(r0.text(), "x & <y>");
  EXPECT_EQ(xml::first_child(ps[0].element(), HP_NS, "linesegarray"), nullptr);
  // The other paragraph keeps its layout.
  EXPECT_NE(xml::first_child(ps[1].element(), HP_NS, "linesegarray"), nullptr);

  // A run with text: the first hp:t holds exactly the new text.
  zl::hwpx::Run r1 = ps[1].runs()[0];
  r1.set_text("new");
  EXPECT_EQ(r1.text(), "new");
  // The second hp:t is gone. Had it stayed, the run would read "newC".
  EXPECT_EQ(xml::children(r1.element(), HP_NS, "t").size(), 1u);

  std::string out = saved_section(d);
  EXPECT_NE(out.find("x &amp; &lt;y&gt;"), std::string::npos);
  // By now both paragraphs were edited, so no layout is left anywhere in the section.
  EXPECT_EQ(out.find("linesegarray"), std::string::npos);
  Document again = Document::from_bytes(d.to_bytes());
  EXPECT_EQ(again.paragraphs()[0].text(), "x & <y>");
}

// Runs each bad string through the document calls and the xml helpers alike, as each of them is a
// separate way into the tree.
TEST(HwpxEdit, TextXmlCannotHoldIsRefusedAndNothingChanges) {
  Document d = open_sections({section(para("<hp:t>keep</hp:t>"))});
  zl::hwpx::Run r = d.paragraphs()[0].runs()[0];
  xmlNode* t = xml::first_child(r.element(), HP_NS, "t");
  // "a\x01" and "b" are joined at run time because a hex escape takes in all hex digits that
  // follow, so "\x01b" would be the single character 0x1B. The NUL string gives its length, as it
  // would otherwise come out empty.
  const std::vector<std::string> bad = {std::string("a\x01") + "b", std::string("\0", 1), "\x1f",
                                        "\xed\xa0\x80" /* lone surrogate */, "\xff", "\xef\xbf\xbe" /* U+FFFE */};
  for (const std::string& s : bad) {
    SCOPED_TRACE(s);
    EXPECT_THROW(r.set_text(s), zl::ValueError);
    EXPECT_THROW(d.paragraphs()[0].add_run(s), zl::ValueError);
    EXPECT_THROW(xml::set_text(t, s), zl::ValueError);
    EXPECT_THROW(xml::set_tail(t, s), zl::ValueError);
    EXPECT_THROW(xml::set_attr(t, "x", s), zl::ValueError);
    EXPECT_THROW(d.add_paragraph(s), zl::ValueError);
  }
  // Text and counts are as before: a refused add_run or add_paragraph must not leave an empty
  // element behind, so the check has to come before the tree is touched.
  EXPECT_EQ(r.text(), "keep");
  EXPECT_EQ(d.paragraphs().size(), 1u);
  EXPECT_EQ(d.paragraphs()[0].runs().size(), 1u);
  // Tab, line feed and carriage return are fine, and so is any character
  // beyond the basic plane.
  r.set_text("a\tb\nc\rd 😀");
  Document again = Document::from_bytes(d.to_bytes());
  EXPECT_EQ(again.paragraphs()[0].text(), "a\tb\nc\rd 😀");
}

// The first paragraph ends in an empty run with format 7 followed by a layout; the second has no
// runs at all.
TEST(HwpxEdit, AddRunTakesTheLastRunsFormatAndGoesBeforeTheLayout) {
  Document d = open_sections({section(
      R"(<hp:p id="1"><hp:run charPrIDRef="3"><hp:t>a</hp:t></hp:run><hp:run charPrIDRef="7"/>)" + LSA +
      "</hp:p>" + R"(<hp:p id="2"/>)")});
  auto ps = d.paragraphs();
  zl::hwpx::Run r = ps[0].add_run("b");
  // The format comes from the last run (7) and not from the first (3), even though the last run
  // has no text.
  EXPECT_EQ(r.char_pr_id_ref(), "7");
  EXPECT_EQ(r.paragraph(), ps[0]);
  EXPECT_EQ(ps[0].runs().size(), 3u);
  EXPECT_EQ(ps[0].text(), "ab");
  EXPECT_EQ(xml::first_child(ps[0].element(), HP_NS, "linesegarray"), nullptr);
  zl::hwpx::Run e = ps[1].add_run("c");
  // With no run to copy from, the format falls back to "0".
  EXPECT_EQ(e.char_pr_id_ref(), "0");
  zl::hwpx::Run f = ps[1].add_run("d", "5");
  // A format given by the caller wins over the "0" of the run before it.
  EXPECT_EQ(f.char_pr_id_ref(), "5");
  EXPECT_EQ(ps[1].text(), "cd");
  EXPECT_TRUE(d.sections()[0].dirty());
}

// In this model an element's text is what stands before its first child, and a child's tail is
// what follows that child up to its next sibling. In A<tab/>B<lineBreak/>, "A" is the text of hp:t
// and "B" is the tail of the tab.
TEST(HwpxXml, TextAndTailLikeElementTree) {
  Document d = open_sections({section(para("<hp:t>A<hp:tab/>B<hp:lineBreak/></hp:t>"))});
  xmlNode* t = xml::first_child(d.paragraphs()[0].runs()[0].element(), HP_NS, "t");
  auto kids = xml::children(t);
  ASSERT_EQ(kids.size(), 2u);
  EXPECT_EQ(xml::text(t), "A");
  EXPECT_EQ(xml::tail(kids[0]), "B");
  // Where nothing follows or nothing is inside, the result is nullopt and not an empty string.
  EXPECT_FALSE(xml::tail(kids[1]).has_value());
  EXPECT_FALSE(xml::text(kids[0]).has_value());
  xml::set_tail(kids[1], "C");
  xml::set_text(t, "");
  xml::set_tail(kids[0], "b&amp;");  // stays literal: no entity parsing
  // Setting an empty string takes the text away, so it reads as absent afterwards. The tails of
  // the children are not affected.
  EXPECT_FALSE(xml::text(t).has_value());
  EXPECT_EQ(xml::inner_text(t), "b&amp;C");
  xml::set_text(t, "Z");
  EXPECT_EQ(xml::inner_text(t), "Zb&amp;C");
  // Tree helpers mark nothing; the caller marks what it changed.
  EXPECT_FALSE(d.sections()[0].dirty());
  d.sections()[0].mark_dirty();
  // The literal "&amp;" has its ampersand escaped once on saving and so appears as "&amp;amp;".
  EXPECT_NE(saved_section(d).find("<hp:t>Z<hp:tab/>b&amp;amp;<hp:lineBreak/>C</hp:t>"), std::string::npos);
}

TEST(HwpxXml, CopiesUseTheDestinationsNamespaces) {
  Document d = open_sections({section(
      para("<hp:t>src</hp:t>", LSA) +
      R"(<hp:p xmlns:x="urn:x" x:a="1"><hp:run charPrIDRef="0"><x:y/></hp:run></hp:p>)")});
  // These handles are taken before the copy goes in and keep pointing to the original elements:
  // ps[1] is still the paragraph with the x namespace, although a fresh paragraphs() lists it
  // third.
  auto ps = d.paragraphs();
  xmlNode* copy = xml::insert_copy_after(ps[0].element(), ps[0].element());
  // The copy shares the namespace object already declared above it, so it needs no declaration of
  // its own.
  EXPECT_EQ(copy->ns, ps[0].element()->ns);
  EXPECT_EQ(copy->nsDef, nullptr);  // no redundant declarations
  EXPECT_EQ(d.paragraphs().size(), 3u);
  EXPECT_EQ(d.paragraphs()[1].text(), "src");
  // A namespace the destination lacks is declared on the copy.
  Document other = open_sections({section(para("<hp:t>dst</hp:t>"))});
  xmlNode* c2 = xml::append_copy(ps[1].element(), other.sections()[0].root());
  d.sections()[0].mark_dirty();
  other.sections()[0].mark_dirty();
  std::string s = saved_section(d);
  // Searching from the first paragraph on, the first declaration met must be xmlns:x. Any hp
  // declaration repeated on the copy would come earlier.
  EXPECT_EQ(s.find("xmlns", s.find("<hp:p", 10)), s.find("xmlns:x"));  // only the x namespace
  EXPECT_EQ(xml::attr(c2, "a"), std::nullopt);  // namespaced attribute, not a plain one
  std::string o = saved_section(other);
  EXPECT_NE(o.find(R"(<hp:p xmlns:x="urn:x" x:a="1"><hp:run charPrIDRef="0"><x:y/></hp:run></hp:p>)"),
            std::string::npos);
  // Elements made for a part use its prefixes.
  xmlNode* n = xml::new_element(ps[0].element(), HP_NS, "run");
  xml::append(ps[0].element(), n);
  EXPECT_EQ(n->ns, ps[0].element()->ns);
}

TEST(HwpxXml, HelpersForTheWalkers) {
  Document d = open_sections({section(para(table(R"(rowCnt="1" colCnt="1")", {cell(0, 0, "a")})))});
  xmlNode* root = d.sections()[0].root();
  auto tcs = xml::descendants(root, HP_NS, "tc");
  ASSERT_EQ(tcs.size(), 1u);
  EXPECT_EQ(xml::ancestor(tcs[0], HP_NS, "tbl"), d.tables()[0].element());
  // The search ends at the top of the tree with a null pointer when no ancestor matches.
  EXPECT_EQ(xml::ancestor(root, HP_NS, "tbl"), nullptr);
  EXPECT_EQ(xml::attr_or(tcs[0], "missing", "dflt"), "dflt");
  // The value goes in and comes out as plain characters; quotes and angle brackets need no
  // escaping by the caller.
  xml::set_attr(tcs[0], "k", "v\"<");
  EXPECT_TRUE(xml::has_attr(tcs[0], "k"));
  EXPECT_EQ(xml::attr(tcs[0], "k"), "v\"<");
  xml::remove_attr(tcs[0], "k");
  EXPECT_FALSE(xml::has_attr(tcs[0], "k"));
  EXPECT_EQ(xml::local_name(tcs[0]), "tc");
  // Canonical form of an element alone: its in-scope namespaces, nothing
  // outside it.
  std::string c = xml::canonical(xml::first_child(tcs[0], HP_NS, "cellAddr"));
  EXPECT_EQ(c.rfind("<hp:cellAddr", 0), 0u);
  EXPECT_NE(c.find(R"(xmlns:hp="http://www.hancom.co.kr/hwpml/2011/paragraph")"), std::string::npos);
  // The canonical form writes an empty element as a start and an end tag and sorts the attributes
  // by name, so colAddr comes before rowAddr.
  EXPECT_NE(c.find(R"(colAddr="0" rowAddr="0"></hp:cellAddr>)"), std::string::npos);
}

TEST(HwpxEdit, CellMarginsAndMarkingThroughTheTable) {
  Document d = open_sections({section(para(table(R"(rowCnt="1" colCnt="1")", {cell(0, 0, "a")})))});
  Cell c = d.tables()[0].cell(0, 0);
  c.set_margins(566, 566, 283, 283);
  auto m = c.margins();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->left, 566);
  EXPECT_EQ(m->bottom, 283);
  // The four widths alone are not enough: set_margins also turns on the cell's hasMargin flag.
  EXPECT_EQ(xml::attr(c.element(), "hasMargin"), "1");
  EXPECT_THROW(c.set_margins(-1, 0, 0, 0), zl::ValueError);
  // The edit went through a Cell, yet a freshly fetched table sees its section as dirty, because
  // the mark sits on the shared section and not on the handle.
  EXPECT_TRUE(d.tables()[0].section().dirty());
}

}  // namespace
