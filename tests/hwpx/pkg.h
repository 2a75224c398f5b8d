// Small synthetic HWPX packages for the tests.
#pragma once
#include <string>
#include <vector>

#include "lib/hwpx/hwpx.h"
#include "lib/zip/zip.h"

namespace hwpx_test {

inline const char* NS =
    R"( xmlns:hp="http://www.hancom.co.kr/hwpml/2011/paragraph")"
    R"( xmlns:hs="http://www.hancom.co.kr/hwpml/2011/section")"
    R"( xmlns:hh="http://www.hancom.co.kr/hwpml/2011/head")"
    R"( xmlns:hc="http://www.hancom.co.kr/hwpml/2011/core")";

// A section part whose body is `body` (hp:p elements).
inline std::string section(const std::string& body) {
  return std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes" ?><hs:sec)") + NS + ">" +
         body + "</hs:sec>";
}

// One paragraph with one run holding `inner`.
inline std::string para(const std::string& inner, const std::string& extra = "") {
  return R"(<hp:p id="0" paraPrIDRef="0" styleIDRef="0" pageBreak="0" columnBreak="0" merged="0"><hp:run charPrIDRef="0">)" +
         inner + "</hp:run>" + extra + "</hp:p>";
}

// One cell; `attrs_extra` goes after the subList (cellAddr, cellSpan, ...).
inline std::string cell(int r, int c, const std::string& text, int rs = 1, int cs = 1,
                        const std::string& more = "") {
  return R"(<hp:tc><hp:subList vertAlign="CENTER">)" + para("<hp:t>" + text + "</hp:t>") +
         R"(</hp:subList><hp:cellAddr colAddr=")" + std::to_string(c) + R"(" rowAddr=")" +
         std::to_string(r) + R"("/><hp:cellSpan colSpan=")" + std::to_string(cs) +
         R"(" rowSpan=")" + std::to_string(rs) + R"("/><hp:cellSz width="5000" height="1000"/>)" +
         more + "</hp:tc>";
}

// A table; `rows` are the hp:tr contents, `cnt` the attributes.
inline std::string table(const std::string& cnt, const std::vector<std::string>& rows) {
  std::string s = "<hp:tbl " + cnt + ">";
  for (const auto& r : rows) s += "<hp:tr>" + r + "</hp:tr>";
  return s + "</hp:tbl>";
}

inline std::string header() {
  return std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes" ?><hh:head)") + NS +
         R"(><hh:refList><hh:charProperties itemCnt="1"><hh:charPr id="0" height="1000"/></hh:charProperties></hh:refList></hh:head>)";
}

// A package with the given section parts (Contents/section<i>.xml) listed
// in the spine, a header and a few other members.
inline std::string package(const std::vector<std::string>& sections) {
  zl::zip::Writer w;
  w.add("mimetype", "application/hwp+zip", false);
  std::string items, refs;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    std::string id = "section" + std::to_string(i);
    items += R"(<opf:item id=")" + id + R"(" href="Contents/)" + id + R"(.xml" media-type="application/xml"/>)";
    refs += R"(<opf:itemref idref=")" + id + R"("/>)";
  }
  w.add("Contents/content.hpf",
        R"(<?xml version="1.0" encoding="UTF-8"?><opf:package xmlns:opf="http://www.idpf.org/2007/opf/"><opf:manifest><opf:item id="header" href="Contents/header.xml" media-type="application/xml"/>)" +
            items + "</opf:manifest><opf:spine><opf:itemref idref=\"header\"/>" + refs +
            "</opf:spine></opf:package>");
  w.add("Contents/header.xml", header());
  for (std::size_t i = 0; i < sections.size(); ++i)
    w.add("Contents/section" + std::to_string(i) + ".xml", sections[i]);
  w.add("Preview/PrvImage.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, '\0'), false);
  return w.finish();
}

inline zl::hwpx::Document open_sections(const std::vector<std::string>& sections) {
  return zl::hwpx::Document::from_bytes(package(sections));
}

}  // namespace hwpx_test
