// Small HWPX forms for tests: table cells as the word processor writes them,
// the skeleton document of the fixtures with a body of our own, and the form
// on disk opened as a document.
#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib/base/files.h"
#include "lib/hwpx/hwpx.h"
#include "lib/zip/zip.h"

namespace zltest {

// `s` as XML character data.
inline std::string xml_escape(std::string_view s) {
  std::string o;
  for (char ch : s) {
    if (ch == '&') o += "&amp;";
    else if (ch == '<') o += "&lt;";
    else if (ch == '>') o += "&gt;";
    else o += ch;
  }
  return o;
}

// Where a cell stands and how it is drawn.
struct CellPlace {
  long long row = 0, col = 0, row_span = 1, col_span = 1;
  std::string valign = "CENTER";
  long long width = 0, height = 0;  // 0 leaves the attribute out
  // When set, stands in place of the cellSz and cellMargin elements.
  std::optional<std::string> geometry;
};

// An hp:tc holding `paras` (hp:p elements).
inline std::string cell_xml(const std::string& paras, const CellPlace& c) {
  std::string x = R"(<hp:tc name="" header="0" hasMargin="0" protect="0" editable="0" dirty="0" borderFillIDRef="1">)";
  x += R"(<hp:subList id="" textDirection="HORIZONTAL" lineWrap="BREAK" vertAlign=")" + c.valign + R"(">)" + paras +
       "</hp:subList>";
  x += R"(<hp:cellAddr colAddr=")" + std::to_string(c.col) + R"(" rowAddr=")" + std::to_string(c.row) + R"("/>)";
  x += R"(<hp:cellSpan colSpan=")" + std::to_string(c.col_span) + R"(" rowSpan=")" + std::to_string(c.row_span) +
       R"("/>)";
  if (c.geometry) return x + *c.geometry + "</hp:tc>";
  x += "<hp:cellSz";
  if (c.width) x += R"( width=")" + std::to_string(c.width) + R"(")";
  if (c.height) x += R"( height=")" + std::to_string(c.height) + R"(")";
  x += "/>";
  x += R"(<hp:cellMargin left="141" right="141" top="141" bottom="141"/>)";
  return x + "</hp:tc>";
}

// The skeleton package with `body0` appended to section 0 and, when
// `second` is not empty, a second section holding `second`.
inline std::string skeleton_package(const std::string& body0, const std::string& second = "") {
  const auto skel = zl::zip::Reader::open(std::string(ZL_FIXTURES_DIR) + "/Skeleton.hwpx");
  std::string sec = skel.read("Contents/section0.xml");
  const std::string head = sec.substr(0, sec.find("<hp:p "));
  sec.insert(sec.rfind("</hs:sec>"), body0);
  zl::zip::Writer w;
  for (const auto& e : skel.entries()) {
    if (e.name == "Contents/section0.xml") {
      w.add(e.name, sec);
    } else if (e.name == "Contents/content.hpf" && !second.empty()) {
      std::string hpf = skel.read(e);
      const std::string item = R"(<opf:item id="section0" href="Contents/section0.xml" media-type="application/xml"/>)";
      hpf.insert(hpf.find(item) + item.size(),
                 R"(<opf:item id="section1" href="Contents/section1.xml" media-type="application/xml"/>)");
      const std::string ref = R"(<opf:itemref idref="section0" linear="yes"/>)";
      hpf.insert(hpf.find(ref) + ref.size(), R"(<opf:itemref idref="section1" linear="yes"/>)");
      w.add(e.name, hpf);
    } else {
      w.add(e.name, skel.read(e), !e.stored);
    }
  }
  if (!second.empty()) w.add("Contents/section1.xml", head + second + "</hs:sec>");
  return w.finish();
}

// A form on disk (in a folder of its own) and its open document.
struct Form {
  zl::fs::TempDir dir{"zl-form-"};
  std::filesystem::path path;
  std::unique_ptr<zl::hwpx::Document> doc;

  explicit Form(const std::string& bytes) {
    path = dir.path() / "form.hwpx";
    zl::fs::write_file(path, bytes);
    doc = std::make_unique<zl::hwpx::Document>(zl::hwpx::Document::open(path));
  }
  zl::hwpx::Cell cell(long long r, long long c, std::size_t table = 0) const {
    return doc->tables().at(table).cell(r, c);
  }
  // Saves the written document and opens the saved file.
  zl::hwpx::Document save_and_reopen(const std::string& name = "out.hwpx") const {
    const auto out = dir.path() / name;
    doc->save_to_path(out);
    return zl::hwpx::Document::open(out);
  }
  std::filesystem::path saved(const std::string& name = "out.hwpx") const { return dir.path() / name; }
};

}  // namespace zltest
