/*
 * Compares real form packages with copies that were changed in one known way and expects the exact
 * problem lines. Parts are unpacked into memory, the section is edited through its XML tree, and
 * compare_parts packs both sides and compares them as files and in memory. A cell is known by its
 * position among the section's tc elements, and the same number serves to pick it, edit it, allow
 * it and name it in the expected line. The last test runs comparisons on several threads.
 */
#include <gtest/gtest.h>
#include <libxml/tree.h>

#include <atomic>
#include <functional>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include "fill/integrity.h"
#include "lib/base/files.h"
#include "lib/hwpx/hwpx.h"
#include "tests/integrity/archives.h"
#include "tests/integrity/in_memory.h"

namespace fs = std::filesystem;
namespace xml = zl::hwpx::xml;
using integrity::AllowedCells;
using integrity::ProblemList;
using testpkg::Parts;

namespace {

const std::string SEC = "Contents/section0.xml";
const fs::path FIXTURES = ZL_FIXTURES_DIR;

// Edits the section part through its XML tree; `fn` gets the root and the
// cells in index order.
void edit_section(Parts& parts, const std::function<void(xmlNode*, const std::vector<xmlNode*>&)>& fn) {
  // A reference into the caller's parts, so the assignment at the end replaces the section in
  // place.
  std::string& s = testpkg::part(parts, SEC);
  // doc owns the nodes handed to fn, so fn must not keep pointers to them after it returns.
  xml::DocPtr doc = xml::parse(s, SEC);
  xmlNode* root = xmlDocGetRootElement(doc.get());
  fn(root, xml::descendants(root, zl::hwpx::HP_NS, "tc"));
  s = xml::serialize(doc.get());
}

// Gathers text from nested cells too, so a cell that contains a table also returns the text of the
// inner cells.
std::string texts_of(const xmlNode* tc) {
  std::string s;
  for (const xmlNode* t : xml::descendants(tc, zl::hwpx::HP_NS, "t")) s += xml::inner_text(t);
  return s;
}

// First cell without nested cells whose text is empty, and first whose text
// is not, each with a run.
std::pair<int, int> blank_and_label(const std::vector<xmlNode*>& cells) {
  // -1 means no such cell was found; callers must check before using it as an index.
  int blank = -1, label = -1;
  for (int i = 0; i < (int)cells.size(); ++i) {
    // An outer cell would take its text and its first run from an inner cell, so a value written
    // there would land in the wrong one.
    if (!xml::descendants(cells[i], zl::hwpx::HP_NS, "tc").empty()) continue;
    if (xml::descendants(cells[i], zl::hwpx::HP_NS, "run").empty()) continue;
    // Text made only of spaces counts as blank.
    bool empty = texts_of(cells[i]).find_first_not_of(" ") == std::string::npos;
    if (empty && blank < 0) blank = i;
    if (!empty && label < 0) label = i;
  }
  return {blank, label};
}

// Writes `value` as a new text element in the cell's first run.
void write_value(xmlNode* tc, const std::string& value) {
  // front() needs at least one run, which blank_and_label makes sure of for the cells it picks.
  xmlNode* run = xml::descendants(tc, zl::hwpx::HP_NS, "run").front();
  // xmlNewTextChild escapes characters such as & and <, and the run's namespace makes the new
  // element one that searches for t in HP_NS will find.
  xmlNewTextChild(run, run->ns, reinterpret_cast<const xmlChar*>("t"), reinterpret_cast<const xmlChar*>(value.c_str()));
}

ProblemList compare_parts(const Parts& a, const Parts& b, const std::optional<AllowedCells>& allowed) {
  zl::fs::TempDir dir("zl-real-");
  zl::fs::write_file(dir.path() / "a.hwpx", testpkg::pack(a));
  zl::fs::write_file(dir.path() / "b.hwpx", testpkg::pack(b));
  ProblemList got = integrity::compare(dir.path() / "a.hwpx", dir.path() / "b.hwpx", allowed);
  // The result from the files is the expected value for the in-memory ways, so a difference
  // between them fails even when the caller's own expectation holds.
  testpkg::expect_same_in_memory(dir.path() / "a.hwpx", dir.path() / "b.hwpx", allowed, got);
  return got;
}

std::string unwritten(int i) { return SEC + ": 값을 쓰지 않은 칸" + std::to_string(i) + "이 바뀜"; }

}  // namespace

TEST(CompareRealForms, MutationsOfRealForms) {
  for (const char* name : {"form_002.hwpx", "A_form.hwpx", "hwpxlib_Table.hwpx"}) {
    SCOPED_TRACE(name);
    const Parts form = testpkg::unpack(FIXTURES / name);
    // The untouched file itself, and a repacked copy.
    EXPECT_EQ(integrity::compare(FIXTURES / name, FIXTURES / name), ProblemList{});
    EXPECT_EQ(compare_parts(form, form, std::nullopt), ProblemList{});

    int blank = -1, label = -1;
    {
      // A scratch copy: the edit only reads the cells to find the two indexes, which the case
      // table below needs when it is built.
      Parts p = form;
      edit_section(p, [&](xmlNode*, const std::vector<xmlNode*>& cells) {
        std::tie(blank, label) = blank_and_label(cells);
      });
    }
    // Stops here if no cell was found, since the edits below would otherwise index cells with -1.
    ASSERT_GE(blank, 0);
    ASSERT_GE(label, 0);

    struct Case {
      const char* what;
      std::function<void(xmlNode*, const std::vector<xmlNode*>&)> edit;
      std::optional<AllowedCells> allowed;
      ProblemList want;
    };
    const std::vector<Case> cases = {
        {"written again by the XML library", [](xmlNode*, const auto&) {}, std::nullopt, {}},
        {"every line layout record dropped",
         [](xmlNode* root, const auto&) {
           for (xmlNode* n : xml::descendants(root, zl::hwpx::HP_NS, "linesegarray")) {
             // xmlFreeNode does not detach a node, so without the unlink the tree would keep
             // pointers to freed memory.
             xmlUnlinkNode(n);
             xmlFreeNode(n);
           }
         },
         std::nullopt, {}},
        {"a value in an allowed cell", [&](xmlNode*, const auto& cells) { write_value(cells[blank], "홍길동"); },
         AllowedCells{{SEC, {blank}}}, {}},
        {"a value in a cell that may not change",
         [&](xmlNode*, const auto& cells) { write_value(cells[blank], "홍길동"); }, std::nullopt, {unwritten(blank)}},
        {"a label overwritten in an allowed cell",
         [&](xmlNode*, const auto& cells) {
           for (xmlNode* t : xml::descendants(cells[label], zl::hwpx::HP_NS, "t")) {
             for (xmlNode* c = t->children; c; c = c->next) {
               // Only the text is emptied and the t elements stay, so the cell loses its label but
               // keeps its structure.
               if (c->type == XML_TEXT_NODE) xmlNodeSetContent(c, reinterpret_cast<const xmlChar*>(""));
             }
           }
           // Comes after the loop, which would otherwise empty the new value as well. Being
           // allowed lets a cell gain a value, not lose its label.
           write_value(cells[label], "값");
         },
         AllowedCells{{SEC, {label}}},
         {SEC + " 칸" + std::to_string(label) + ": 칸 이름·안내 글자가 지워지거나 바뀜"}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      // Each case starts from the untouched form, so edits do not add up.
      Parts p = form;
      edit_section(p, c.edit);
      EXPECT_EQ(compare_parts(form, p, c.allowed), c.want);
    }
  }
}

TEST(CompareRealForms, ChangedBinaryAndDefinitionParts) {
  const Parts form = testpkg::unpack(FIXTURES / "A_form.hwpx");
  Parts p = form;
  std::string bin;
  for (auto& [n, d] : p) {
    // bin is empty only until the first match, so a single BinData part is changed.
    if (n.rfind("BinData/", 0) == 0 && bin.empty()) {
      bin = n;
      // Flips one bit in the middle and keeps the length, so the change shows only in the content.
      d[d.size() / 2] ^= 1;
    }
  }
  ASSERT_FALSE(bin.empty());
  std::string& header = testpkg::part(p, "Contents/header.xml");
  auto at = header.find("<hh:charPr ");
  ASSERT_NE(at, std::string::npos);
  // 11 is the length of the search text with its trailing space, so the new attribute lands before
  // the existing ones.
  header.insert(at + 11, "zlTest=\"1\" ");
  EXPECT_EQ(compare_parts(form, p, std::nullopt),
            (ProblemList{"바뀐 파일: " + bin, "서식 정의가 바뀜: Contents/header.xml (글자·문단 모양, 스타일, 테두리 등)"}));
}

TEST(CompareRealForms, OverlappingComparisonsAgree) {
  // Comparisons share no state: several at once give the answers of one.
  zl::fs::TempDir dir("zl-real-");
  const fs::path form = FIXTURES / "hwpxlib_Table.hwpx", made = dir.path() / "made.hwpx";
  Parts p = testpkg::unpack(form);
  int blank = -1;
  edit_section(p, [&](xmlNode*, const std::vector<xmlNode*>& cells) {
    blank = blank_and_label(cells).first;
    write_value(cells[blank], "값");
  });
  zl::fs::write_file(made, testpkg::pack(p));
  const ProblemList want{unwritten(blank)};
  std::vector<std::thread> ts;
  std::atomic<int> right{0};
  for (int i = 0; i < 6; ++i) {
    ts.emplace_back([&, i] {
      for (int k = 0; k < 5; ++k) {
        // Neighbouring threads ask with opposite permissions on the same turn: thread 0 starts
        // with the cell allowed, thread 1 without. Of the 30 comparisons 15 expect no lines and 15
        // expect one, so a mixed-up answer would be noticed.
        bool allowed = (i + k) % 2 == 0;
        ProblemList got = integrity::compare(form, made, allowed ? std::optional<AllowedCells>(AllowedCells{{SEC, {blank}}})
                                                                   : std::nullopt);
        if (got == (allowed ? ProblemList{} : want)) ++right;
      }
    });
  }
  // All threads must end before right is read, and before the locals they hold by reference go
  // away.
  for (auto& t : ts) t.join();
  EXPECT_EQ(right.load(), 30);
}
