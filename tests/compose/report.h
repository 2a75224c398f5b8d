// Reading a saved report back through the HWPX library: each body paragraph
// with its character style (by the builder's key), its font and its
// paragraph format, and each table with its cells.
#pragma once
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lib/base/text.h"
#include "lib/hwpx/hwpx.h"

namespace compose_test {

namespace hx = zl::hwpx;
namespace xml = zl::hwpx::xml;

struct CharStyle {
  std::string key;  // "title", "h2", "h3", "body", "bold", "cell", "cellh"; "?" for others
  std::string font;
};

struct Format {
  std::string align;
  double indent_mm = 0, before_pt = 0, after_pt = 0;
  long long line_spacing = 0;
};

class Report {
 public:
  explicit Report(const std::filesystem::path& p) : doc(hx::Document::open(p)) {
    head_ = xml::parse(doc.header_xml(), "header");
    xmlNode* head = xmlDocGetRootElement(head_.get());
    std::map<std::string, std::string> hangul_faces;
    for (xmlNode* ff : xml::descendants(head, hx::HH_NS, "fontface"))
      if (xml::attr_or(ff, "lang", "") == "HANGUL")
        for (xmlNode* f : xml::children(ff, hx::HH_NS, "font"))
          hangul_faces[xml::attr_or(f, "id", "")] = xml::attr_or(f, "face", "");
    for (xmlNode* cp : xml::descendants(head, hx::HH_NS, "charPr")) {
      const bool bold = xml::first_child(cp, hx::HH_NS, "bold") != nullptr;
      const std::string height = xml::attr_or(cp, "height", "");
      static const std::map<std::string, std::string> KEYS = {
          {"B2000", "title"}, {"B1500", "h2"},  {"B1300", "h3"},    {"-1200", "body"},
          {"B1200", "bold"},  {"-1050", "cell"}, {"B1050", "cellh"}};
      auto k = KEYS.find((bold ? "B" : "-") + height);
      xmlNode* ref = xml::first_child(cp, hx::HH_NS, "fontRef");
      chars_[xml::attr_or(cp, "id", "")] = {k == KEYS.end() ? "?" : k->second,
                                            hangul_faces[xml::attr_or(ref, "hangul", "")]};
    }
    for (xmlNode* pp : xml::descendants(head, hx::HH_NS, "paraPr")) {
      Format f;
      f.align = xml::attr_or(xml::first_child(pp, hx::HH_NS, "align"), "horizontal", "");
      // The unit-char branch holds the plain values.
      xmlNode* sw_case = xml::descendants(pp, hx::HP_NS, "case").at(0);
      xmlNode* mg = xml::first_child(sw_case, hx::HH_NS, "margin");
      auto val = [&](const char* local) {
        return std::stod(xml::attr_or(xml::first_child(mg, hx::HC_NS, local), "value", "0"));
      };
      f.indent_mm = val("left") * 25.4 / 7200;
      f.before_pt = val("prev") / 100;
      f.after_pt = val("next") / 100;
      f.line_spacing = std::stoll(
          xml::attr_or(xml::first_child(sw_case, hx::HH_NS, "lineSpacing"), "value", "0"));
      paras_[xml::attr_or(pp, "id", "")] = f;
    }
  }

  CharStyle char_style(const std::string& id) const { return chars_.at(id); }
  // The style of a run's charPrIDRef.
  CharStyle style_of(const hx::Run& r) const { return char_style(r.char_pr_id_ref().value_or("")); }
  // The style of the run that holds a paragraph's text (its last run).
  CharStyle style_of(const hx::Paragraph& p) const { return style_of(p.runs().back()); }
  Format format_of(const hx::Paragraph& p) const {
    return paras_.at(xml::attr_or(p.element(), "paraPrIDRef", ""));
  }

  // The body in order, one line per top-level paragraph: "key:text", or
  // "table RxC" for a paragraph holding a table.
  std::vector<std::string> outline() const {
    std::vector<std::string> out;
    for (const hx::Paragraph& p : doc.paragraphs()) {
      auto ts = p.tables();
      if (!ts.empty()) {
        out.push_back("table " + std::to_string(ts[0].row_count()) + "x" +
                      std::to_string(ts[0].column_count()));
        continue;
      }
      out.push_back(style_of(p).key + ":" + p.text());
    }
    return out;
  }

  // A table's cell texts, row by row.
  static std::vector<std::vector<std::string>> texts(const hx::Table& t) {
    std::vector<std::vector<std::string>> out(static_cast<std::size_t>(t.row_count()));
    for (const hx::GridEntry& g : t.iter_grid()) out[g.row].push_back(g.cell.text());
    return out;
  }

  // The fill colour of a cell ("" when it has none).
  std::string fill_of(const hx::Cell& c) const {
    const std::string id = xml::attr_or(c.element(), "borderFillIDRef", "");
    for (xmlNode* bf : xml::descendants(xmlDocGetRootElement(head_.get()), hx::HH_NS, "borderFill"))
      if (xml::attr_or(bf, "id", "") == id)
        for (xmlNode* wb : xml::descendants(bf, hx::HC_NS, "winBrush"))
          return xml::attr_or(wb, "faceColor", "");
    return "";
  }

  hx::Document doc;

 private:
  xml::DocPtr head_;
  std::map<std::string, CharStyle> chars_;
  std::map<std::string, Format> paras_;
};

}  // namespace compose_test
