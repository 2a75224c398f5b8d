#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <thread>
#include <unordered_set>

#include "lib/base/errors.h"
#include "lib/base/files.h"
#include "lib/hwpx/hwpx.h"
#include "lib/zip/zip.h"
#include "tests/hwpx/pkg.h"

namespace {

namespace fs = std::filesystem;
using namespace zl::hwpx;

std::vector<fs::path> fixtures() {
  std::vector<fs::path> out;
  for (const auto& f : fs::directory_iterator(ZL_FIXTURES_DIR))
    if (f.path().extension() == ".hwpx") out.push_back(f.path());
  std::sort(out.begin(), out.end());
  return out;
}

// Walks every table, nested ones included, through every grid position;
// returns the number of distinct cells seen.
std::size_t walk(const Document& d) {
  std::size_t cells = 0;
  std::function<void(const Table&)> visit = [&](const Table& t) {
    std::unordered_set<Cell> seen;
    for (const GridEntry& g : t.iter_grid()) {
      EXPECT_EQ(g.cell.table(), t);
      EXPECT_LE(g.anchor_row, g.row);
      EXPECT_LE(g.anchor_col, g.col);
      if (!seen.insert(g.cell).second) continue;
      (void)g.cell.text();
      (void)g.cell.width();
      for (const Table& n : g.cell.tables()) visit(n);
    }
    cells += seen.size();
  };
  for (const Table& t : d.tables()) visit(t);
  return cells;
}

TEST(HwpxOpen, EveryFixtureOpensWalksAndSavesUnchangedEntryByEntry) {
  auto list = fixtures();
  ASSERT_FALSE(list.empty());
  zl::fs::TempDir tmp;
  for (const fs::path& p : list) {
    SCOPED_TRACE(p.filename().string());
    Document d = Document::open(p);
    ASSERT_FALSE(d.sections().empty());
    EXPECT_EQ(d.sections()[0].part_name(), "Contents/section0.xml");
    EXPECT_TRUE(xml::is(d.sections()[0].root(), HS_NS, "sec"));
    EXPECT_TRUE(d.has_header());
    EXPECT_NE(d.header_xml().find("<hh:head"), std::string::npos);
    std::size_t cells = walk(d);
    // The walk reaches every cell of the tables anchored in body paragraphs
    // and in cells, at any depth (not those of headers, footers or shapes).
    std::size_t body_tc = 0;
    for (const Section& s : d.sections())
      for (xmlNode* tc : xml::descendants(s.root(), HP_NS, "tc")) {
        bool body = true;
        for (xmlNode* a = tc->parent; a && a != s.root(); a = a->parent) {
          auto n = xml::local_name(a);
          body = body && (n == "tr" || n == "tbl" || n == "run" || n == "p" || n == "subList" || n == "tc");
        }
        body_tc += body;
      }
    EXPECT_EQ(cells, body_tc);

    fs::path out = tmp.path() / p.filename();
    d.save(out);
    auto a = zl::zip::Reader::open(p);
    auto b = zl::zip::Reader::open(out);
    ASSERT_EQ(a.entries().size(), b.entries().size());
    EXPECT_EQ(b.entries()[0].name, "mimetype");
    EXPECT_TRUE(b.entries()[0].stored);
    for (std::size_t i = 0; i < a.entries().size(); ++i) {
      const auto& ea = a.entries()[i];
      const auto* eb = b.find(ea.name);
      ASSERT_NE(eb, nullptr) << ea.name;
      EXPECT_EQ(eb->crc, ea.crc) << ea.name;
      // Copied raw, not recompressed; only a compressed "mimetype" is
      // written again, stored.
      if (ea.name != "mimetype") {
        EXPECT_EQ(eb->comp_size, ea.comp_size) << ea.name;
      }
      EXPECT_EQ(b.read(*eb), a.read(ea)) << ea.name;
    }
    // And what was saved opens again with the same cells.
    Document again = Document::open(out);
    EXPECT_EQ(walk(again), cells);
  }
}

TEST(HwpxOpen, KnownFixtureShapes) {
  Document d = Document::open(fs::path(ZL_FIXTURES_DIR) / "hwpxlib_SimpleTable.hwpx");
  ASSERT_EQ(d.tables().size(), 1u);
  Table t = d.tables()[0];
  EXPECT_EQ(t.row_count(), 3);
  EXPECT_EQ(t.column_count(), 3);
  auto g = t.iter_grid();
  // The 2x2 merged cell "1" answers at four positions with one identity.
  Cell one = t.cell(0, 0);
  EXPECT_EQ(one.text(), "1");
  for (auto [r, c] : {std::pair{0, 1}, {1, 0}, {1, 1}}) EXPECT_EQ(t.cell(r, c), one);
  EXPECT_EQ(t.cell(0, 2).text(), "2");
  EXPECT_EQ(one.col_span(), 2);
  EXPECT_EQ(one.width(), 12688);
  EXPECT_EQ(one.height(), 5772);
  ASSERT_TRUE(one.margins());
  EXPECT_EQ(one.margins()->left, 510);
  EXPECT_EQ(g.size(), 9u);
  EXPECT_EQ(g[1].row, 0);
  EXPECT_EQ(g[1].col, 1);
  EXPECT_EQ(g[1].anchor_col, 0);

  Document big = Document::open(fs::path(ZL_FIXTURES_DIR) / "blank_form_1-2hak.hwpx");
  std::size_t tc = xml::descendants(big.sections()[0].root(), HP_NS, "tc").size();
  EXPECT_EQ(tc, 728u);
}

// The header's character shapes, read as XML: any attribute order, prefix
// or quoting; the namespace decides.
TEST(HwpxHeader, CharacterShapesAsXmlReadsThem) {
  const std::string head = R"(<hh:head xmlns:hh="http://www.hancom.co.kr/hwpml/2011/head"><hh:refList>)";
  const std::string tail = "</hh:refList></hh:head>";
  const std::string overlong = "99999999999999999999";
  struct Row {
    const char* what;
    std::string xml;
    CharShapes want;
  } rows[] = {
      {"as the word processor writes it",
       head + R"(<hh:charPr id="0" height="1000" textColor="#000000"><hh:fontRef hangul="1"/>)"
              R"(<hh:ratio hangul="90" latin="80" hanja="100"/></hh:charPr>)" + tail,
       {{"0", {1000, 90, 80}}}},
      {"attributes in another order",
       head + R"(<hh:charPr textColor="#000000" height="1200" id="1"><hh:ratio latin="60" hangul="70"/></hh:charPr>)" +
           tail,
       {{"1", {1200, 70, 60}}}},
      {"another prefix, and the default namespace",
       R"(<h:head xmlns:h="http://www.hancom.co.kr/hwpml/2011/head"><h:charPr id="2" height="900"/>)"
       R"(<charPr xmlns="http://www.hancom.co.kr/hwpml/2011/head" id="3" height="800"><ratio hangul="50" latin="50"/></charPr></h:head>)",
       {{"2", {900, 100, 100}}, {"3", {800, 50, 50}}}},
      {"single quotes", head + "<hh:charPr id='4' height='700'><hh:ratio hangul='95' latin='85'/></hh:charPr>" + tail,
       {{"4", {700, 95, 85}}}},
      {"another namespace's charPr is none",
       head + R"(<x:charPr xmlns:x="urn:other" id="5" height="100"/><hh:charPr id="6" height="1000"/>)" + tail,
       {{"6", {1000, 100, 100}}}},
      {"a later shape of an id replaces an earlier one",
       head + R"(<hh:charPr id="7" height="900"/><hh:charPr id="7" height="1100"/>)" + tail, {{"7", {1100, 100, 100}}}},
      {"heights and ratios no integer holds: no shape, the ratios' 100",
       head + R"(<hh:charPr id="8" height=")" + overlong + R"("/><hh:charPr id="9" height="800"><hh:ratio hangul=")" +
           overlong + R"(" latin="90"/></hh:charPr><hh:charPr height="1000"/>)" + tail,
       {{"9", {800, 100, 100}}}},
      {"no header", "", {}},
      {"no well-formed XML", head + R"(<hh:charPr id="1" height="1000">)", {}},
  };
  for (const Row& r : rows) EXPECT_EQ(char_shapes(r.xml), r.want) << r.what;

  // A document reads its own header's.
  Document d = Document::open(fs::path(ZL_FIXTURES_DIR) / "form_002.hwpx");
  EXPECT_EQ(d.char_shapes(), char_shapes(d.header_xml()));
  EXPECT_GT(d.char_shapes().size(), 5u);
}

TEST(HwpxSave, ChangedSectionReopensWithTheChangeOthersKeepTheirBytes) {
  zl::fs::TempDir tmp;
  const fs::path src = fs::path(ZL_FIXTURES_DIR) / "blank_form_1-2hak.hwpx";
  Document d = Document::open(src);
  Table t = d.tables()[0];
  Cell c = t.iter_grid()[0].cell;
  Paragraph p = c.paragraphs()[0];
  ASSERT_FALSE(p.runs().empty());
  p.runs()[0].set_text("바뀐 값 <&>");
  t.mark_dirty();
  EXPECT_TRUE(t.section().dirty());
  fs::path out = tmp.path() / "out.hwpx";
  d.save(out);

  Document r = Document::open(out);
  EXPECT_EQ(r.tables()[0].iter_grid()[0].cell.paragraphs()[0].runs()[0].text(), "바뀐 값 <&>");
  auto a = zl::zip::Reader::open(src);
  auto b = zl::zip::Reader::open(out);
  ASSERT_EQ(a.entries().size(), b.entries().size());
  for (const auto& ea : a.entries()) {
    if (ea.name == "Contents/section0.xml") continue;
    const auto* eb = b.find(ea.name);
    ASSERT_NE(eb, nullptr);
    EXPECT_EQ(b.read(*eb), a.read(ea)) << ea.name;
  }
  EXPECT_EQ(xml::descendants(r.sections()[0].root(), HP_NS, "tc").size(),
            xml::descendants(d.sections()[0].root(), HP_NS, "tc").size());
}

TEST(HwpxSave, OnlyTheMarkedSectionIsWrittenAgain) {
  using namespace hwpx_test;
  std::string s0 = section(para("<hp:t>zero</hp:t>"));
  std::string s1 = section(para(table(R"(rowCnt="1" colCnt="1")", {cell(0, 0, "one")})));
  Document d = open_sections({s0, s1});
  ASSERT_EQ(d.sections().size(), 2u);
  EXPECT_EQ(d.sections()[1].part_name(), "Contents/section1.xml");
  // An edit that is not marked does not reach the file.
  xml::set_text(xml::first_child(d.sections()[0].paragraphs()[0].runs()[0].element(), HP_NS, "t"), "Zero");
  Table t = d.tables()[0];
  xml::set_text(xml::first_child(t.cell(0, 0).paragraphs()[0].runs()[0].element(), HP_NS, "t"), "ONE");
  t.mark_dirty();
  auto b = zl::zip::Reader::from_bytes(d.to_bytes());
  EXPECT_EQ(b.read("Contents/section0.xml"), s0);
  EXPECT_NE(b.read("Contents/section1.xml").find("ONE"), std::string::npos);
  EXPECT_EQ(b.entries()[0].name, "mimetype");
}

TEST(HwpxSave, IntoPackageHandsOverTheArchiveAsOpenedWithoutTheEdits) {
  using namespace hwpx_test;
  std::string s0 = section(para(table(R"(rowCnt="1" colCnt="1")", {cell(0, 0, "one")})));
  Document d = open_sections({s0});
  const std::vector<std::string> names = d.entry_names();
  Table t = d.tables()[0];
  xml::set_text(xml::first_child(t.cell(0, 0).paragraphs()[0].runs()[0].element(), HP_NS, "t"), "ONE");
  t.mark_dirty();
  const zl::zip::Reader r = Document::into_package(std::move(d));
  EXPECT_EQ(r.read("Contents/section0.xml"), s0);
  std::vector<std::string> kept;
  for (const auto& e : r.entries()) kept.push_back(e.name);
  EXPECT_EQ(kept, names);
}

TEST(HwpxOpen, RefusesUnusablePackages) {
  using namespace hwpx_test;
  // No sections at all.
  EXPECT_THROW(Document::from_bytes(package({})), zl::ValueError);
  // Not a ZIP, and a missing file.
  EXPECT_THROW(Document::from_bytes("PK nonsense"), zl::ValueError);
  EXPECT_THROW(Document::open("/nonexistent/zl.hwpx"), zl::OSError);
  // A section that is not well-formed, and one with a document type
  // declaration (entities are never expanded).
  EXPECT_THROW(open_sections({section("<hp:p>")}), zl::ValueError);
  std::string lol = R"(<?xml version="1.0"?><!DOCTYPE hs:sec [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">]><hs:sec xmlns:hs="http://www.hancom.co.kr/hwpml/2011/section">&b;</hs:sec>)";
  EXPECT_THROW(open_sections({lol}), zl::ValueError);
  std::string xxe = R"(<?xml version="1.0"?><!DOCTYPE hs:sec [<!ENTITY x SYSTEM "file:///etc/passwd">]><hs:sec xmlns:hs="http://www.hancom.co.kr/hwpml/2011/section">&x;</hs:sec>)";
  EXPECT_THROW(open_sections({xxe}), zl::ValueError);
  // Two members of one name: which one counts would be a guess.
  zl::zip::Writer w;
  w.add("mimetype", "application/hwp+zip", false);
  w.add("Contents/section0.xml", section(para("<hp:t>a</hp:t>")));
  w.add("Contents/section9.xml", section(para("<hp:t>b</hp:t>")));
  std::string bytes = w.finish();
  std::size_t at = 0;
  int renamed = 0;
  while ((at = bytes.find("Contents/section9.xml", at)) != std::string::npos) {
    bytes[at + 16] = '0';
    ++renamed;
  }
  ASSERT_EQ(renamed, 2);  // local and central header
  EXPECT_THROW(Document::from_bytes(bytes), zl::ValueError);
}

TEST(HwpxOpen, SpineOrderAndFallbackWithoutDescriptor) {
  using namespace hwpx_test;
  zl::zip::Writer w;
  w.add("mimetype", "application/hwp+zip", false);
  w.add("Contents/section10.xml", section(para("<hp:t>ten</hp:t>")));
  w.add("Contents/section2.xml", section(para("<hp:t>two</hp:t>")));
  w.add("Contents/header.xml", header());
  Document d = Document::from_bytes(w.finish());
  ASSERT_EQ(d.sections().size(), 2u);
  EXPECT_EQ(d.sections()[0].part_name(), "Contents/section2.xml");
  EXPECT_EQ(d.sections()[1].part_name(), "Contents/section10.xml");
  EXPECT_EQ(d.paragraphs()[0].text(), "two");
}

TEST(HwpxOpen, DocumentsOfOverlappingCallsDoNotMeet) {
  // Tool calls run on worker threads, each with its own document.
  const auto path = fs::path(ZL_FIXTURES_DIR) / "form_002.hwpx";
  std::vector<std::thread> ts;
  std::vector<std::size_t> counts(8, 0);
  std::vector<std::string> texts(8);
  for (int i = 0; i < 8; ++i)
    ts.emplace_back([&, i] {
      Document d = Document::open(path);
      counts[i] = walk(d);
      Table t = d.tables()[0];
      t.cell(0, 0).paragraphs()[0].add_run("스레드 " + std::to_string(i));
      t.mark_dirty();
      Document r = Document::from_bytes(d.to_bytes());
      texts[i] = r.tables()[0].cell(0, 0).text();
    });
  for (auto& t : ts) t.join();
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(counts[i], counts[0]);
    EXPECT_NE(texts[i].find("스레드 " + std::to_string(i)), std::string::npos);
  }
}

}  // namespace
