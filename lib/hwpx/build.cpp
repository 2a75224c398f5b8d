// Creating a new document and the building operations of the composer:
// page set-up, character styles, paragraph formats, tables, cell fills.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "lib/base/errors.h"
#include "lib/base/text.h"
#include "lib/hwpx/internal.h"

namespace zl::hwpx {

namespace {

// Namespace declarations the word processor puts on every part's root.
constexpr const char* NS_DECLS =
    R"( xmlns:ha="http://www.hancom.co.kr/hwpml/2011/app")"
    R"( xmlns:hp="http://www.hancom.co.kr/hwpml/2011/paragraph")"
    R"( xmlns:hp10="http://www.hancom.co.kr/hwpml/2016/paragraph")"
    R"( xmlns:hs="http://www.hancom.co.kr/hwpml/2011/section")"
    R"( xmlns:hc="http://www.hancom.co.kr/hwpml/2011/core")"
    R"( xmlns:hh="http://www.hancom.co.kr/hwpml/2011/head")"
    R"( xmlns:hhs="http://www.hancom.co.kr/hwpml/2011/history")"
    R"( xmlns:hm="http://www.hancom.co.kr/hwpml/2011/master-page")"
    R"( xmlns:hpf="http://www.hancom.co.kr/schema/2011/hpf")"
    R"( xmlns:dc="http://purl.org/dc/elements/1.1/")"
    R"( xmlns:opf="http://www.idpf.org/2007/opf/")"
    R"( xmlns:ooxmlchart="http://www.hancom.co.kr/hwpml/2016/ooxmlchart")"
    R"( xmlns:hwpunitchar="http://www.hancom.co.kr/hwpml/2016/HwpUnitChar")"
    R"( xmlns:epub="http://www.idpf.org/2007/ops")"
    R"( xmlns:config="urn:oasis:names:tc:opendocument:xmlns:config:1.0")";

// Goes in front of each XML part that is built here as text; the mimetype entry is plain text and
// has none.
constexpr const char* XML_DECL = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes" ?>)";

// LANGS and LANG_ATTRS run in parallel: index i names the same language in both, and
// ensure_run_style() relies on that when it writes font_ids[i] under LANG_ATTRS[i]. A change to
// one needs the same change in the other, and in the fixed itemCnt of header_template().
constexpr const char* LANGS[] = {"HANGUL", "LATIN", "HANJA", "JAPANESE", "OTHER", "SYMBOL", "USER"};
constexpr const char* LANG_ATTRS[] = {"hangul", "latin", "hanja", "japanese", "other", "symbol", "user"};

// Default faces of a new document: body and heading face.
constexpr const char* DEFAULT_FONTS[] = {"함초롬바탕", "함초롬돋움"};

// borderFill ids of a new document.
constexpr const char* FILL_PAGE = "1";   // no border, no fill
// header_template() writes this id as a literal in its character and paragraph formats, so the two
// have to change together. ensure_run_style() also falls back on it when no existing style
// supplies a fill.
constexpr const char* FILL_CHAR = "2";   // referenced by character styles
// Document::create() enters this id in the fills cache, so a new document's tables use this entry
// instead of adding one.
constexpr const char* FILL_TABLE = "3";  // thin solid cell borders

// Returns a bare element whose hh: prefix is not declared, so it must be placed inside markup that
// declares it; the same goes for hc: when `fill` uses it. `border` is the line type for all four
// sides, and `fill` is ready-made XML set in after the diagonal, or nullptr for no background.
std::string border_fill_xml(const char* id, const char* border, const char* fill) {
  std::string s = std::string(R"(<hh:borderFill id=")") + id +
                  R"(" threeD="0" shadow="0" centerLine="NONE" breakCellSeparateLine="0">)"
                  R"(<hh:slash type="NONE" Crooked="0" isCounter="0"/>)"
                  R"(<hh:backSlash type="NONE" Crooked="0" isCounter="0"/>)";
  for (const char* side : {"leftBorder", "rightBorder", "topBorder", "bottomBorder"})
    s += std::string("<hh:") + side + R"( type=")" + border +
         R"(" width="0.12 mm" color="#000000"/>)";
  s += R"(<hh:diagonal type="SOLID" width="0.1 mm" color="#000000"/>)";
  if (fill) s += fill;
  s += "</hh:borderFill>";
  return s;
}

// Builds the header as one string. The counts and ids are literals that refer to one another, so
// an entry added to a list needs its itemCnt raised and an id of its own. Entry 0 of the
// character, paragraph and style lists must stay, because section_template() and new_paragraph()
// point at it.
std::string header_template() {
  std::string s = std::string(XML_DECL) + "<hh:head" + NS_DECLS + R"( version="1.4" secCnt="1">)" +
                  R"(<hh:beginNum page="1" footnote="1" endnote="1" pic="1" tbl="1" equation="1"/>)" +
                  "<hh:refList>";
  // The 7 is the length of LANGS, which the loop below walks.
  s += R"(<hh:fontfaces itemCnt="7">)";
  for (const char* lang : LANGS) {
    s += std::string(R"(<hh:fontface lang=")") + lang + R"(" fontCnt="2">)";
    // The position in DEFAULT_FONTS is the font id, and it is the same in every language list. The
    // default character style refers to font 0 throughout and so gets the first face, the one for
    // body text.
    for (int i = 0; i < 2; ++i)
      s += R"(<hh:font id=")" + std::to_string(i) + R"(" face=")" + DEFAULT_FONTS[i] +
           R"(" type="TTF" isEmbedded="0"><hh:typeInfo familyType="FCAT_GOTHIC" weight="8")"
           R"( proportion="4" contrast="0" strokeVariation="1" armStyle="1" letterform="1")"
           R"( midline="1" xHeight="1"/></hh:font>)";
    s += "</hh:fontface>";
  }
  s += "</hh:fontfaces>";
  // Three entries follow, with the ids 1, 2 and 3. next_id() gives the first one added later the
  // id 4.
  s += R"(<hh:borderFills itemCnt="3">)";
  s += border_fill_xml(FILL_PAGE, "NONE", nullptr);
  s += border_fill_xml(FILL_CHAR, "NONE",
                       R"(<hc:fillBrush><hc:winBrush faceColor="none" hatchColor="#999999" alpha="0"/></hc:fillBrush>)");
  s += border_fill_xml(FILL_TABLE, "SOLID", nullptr);
  s += "</hh:borderFills>";
  // A height of 1000 is 10 pt, at the 100 units per point that hwp_from_pt() uses. The children
  // stand in the order in which ensure_run_style() appends them for later styles.
  s += R"(<hh:charProperties itemCnt="1">)"
       R"(<hh:charPr id="0" height="1000" textColor="#000000" shadeColor="none" useFontSpace="0")"
       R"( useKerning="0" symMark="NONE" borderFillIDRef="2">)"
       R"(<hh:fontRef hangul="0" latin="0" hanja="0" japanese="0" other="0" symbol="0" user="0"/>)"
       R"(<hh:ratio hangul="100" latin="100" hanja="100" japanese="100" other="100" symbol="100" user="100"/>)"
       R"(<hh:spacing hangul="0" latin="0" hanja="0" japanese="0" other="0" symbol="0" user="0"/>)"
       R"(<hh:relSz hangul="100" latin="100" hanja="100" japanese="100" other="100" symbol="100" user="100"/>)"
       R"(<hh:offset hangul="0" latin="0" hanja="0" japanese="0" other="0" symbol="0" user="0"/>)"
       R"(<hh:underline type="NONE" shape="SOLID" color="#000000"/>)"
       R"(<hh:strikeout shape="NONE" color="#000000"/><hh:outline type="NONE"/>)"
       R"(<hh:shadow type="NONE" color="#B2B2B2" offsetX="10" offsetY="10"/></hh:charPr>)"
       "</hh:charProperties>";
  s += R"(<hh:tabProperties itemCnt="1"><hh:tabPr id="0" autoTabLeft="0" autoTabRight="0"/></hh:tabProperties>)";
  // Paragraph margins: the word processor writes them twice, in HWPUNIT for
  // readers that know the unit-char namespace and doubled for the others.
  s += R"(<hh:paraProperties itemCnt="1">)"
       R"(<hh:paraPr id="0" tabPrIDRef="0" condense="0" fontLineHeight="0" snapToGrid="1")"
       R"( suppressLineNumbers="0" checked="0"><hh:align horizontal="JUSTIFY" vertical="BASELINE"/>)"
       R"(<hh:heading type="NONE" idRef="0" level="0"/>)"
       R"(<hh:breakSetting breakLatinWord="KEEP_WORD" breakNonLatinWord="KEEP_WORD" widowOrphan="0")"
       R"( keepWithNext="0" keepLines="0" pageBreakBefore="0" lineWrap="BREAK"/>)"
       R"(<hp:switch><hp:case hp:required-namespace="http://www.hancom.co.kr/hwpml/2016/HwpUnitChar">)"
       R"(<hh:margin><hc:intent value="0" unit="HWPUNIT"/><hc:left value="0" unit="HWPUNIT"/>)"
       R"(<hc:right value="0" unit="HWPUNIT"/><hc:prev value="0" unit="HWPUNIT"/>)"
       R"(<hc:next value="0" unit="HWPUNIT"/></hh:margin>)"
       R"(<hh:lineSpacing type="PERCENT" value="160" unit="HWPUNIT"/></hp:case>)"
       R"(<hp:default><hh:margin><hc:intent value="0" unit="HWPUNIT"/><hc:left value="0" unit="HWPUNIT"/>)"
       R"(<hc:right value="0" unit="HWPUNIT"/><hc:prev value="0" unit="HWPUNIT"/>)"
       R"(<hc:next value="0" unit="HWPUNIT"/></hh:margin>)"
       R"(<hh:lineSpacing type="PERCENT" value="160" unit="HWPUNIT"/></hp:default></hp:switch>)"
       R"(<hh:autoSpacing eAsianEng="0" eAsianNum="0"/>)"
       R"(<hh:border borderFillIDRef="2" offsetLeft="0" offsetRight="0" offsetTop="0")"
       R"( offsetBottom="0" connect="0" ignoreMargin="0"/></hh:paraPr></hh:paraProperties>)";
  // The one style ties paragraph format 0 and character format 0 together. Paragraphs made by
  // new_paragraph() name it through styleIDRef 0.
  s += R"(<hh:styles itemCnt="1"><hh:style id="0" type="PARA" name="바탕글" engName="Normal")"
       R"( paraPrIDRef="0" charPrIDRef="0" nextStyleIDRef="0" langID="1042" lockForm="0"/></hh:styles>)";
  s += "</hh:refList>";
  s += R"(<hh:compatibleDocument targetProgram="HWP201X"><hh:layoutCompatibility/></hh:compatibleDocument>)"
       R"(<hh:docOption><hh:linkinfo path="" pageInherit="0" footnoteInherit="0"/></hh:docOption>)"
       R"(<hh:trackchageConfig flags="56"/></hh:head>)";
  return s;
}

// Footnotes and endnotes share this block and differ only in the separator length, the gap between
// notes and the placement. The arguments go into the XML unescaped, so they must be plain
// literals.
std::string note_pr(const char* tag, const char* length, const char* between, const char* place) {
  // The closing parenthesis is written as \x29 in a string of its own because a parenthesis
  // followed by a quote would end the raw string early. The joined output reads suffixChar=")".
  return std::string("<hp:") + tag +
         R"(><hp:autoNumFormat type="DIGIT" userChar="" prefixChar="" suffixChar=")" "\x29" R"(" supscript="0"/>)"
         R"(<hp:noteLine length=")" + length + R"(" type="SOLID" width="0.12 mm" color="#000000"/>)"
         R"(<hp:noteSpacing betweenNotes=")" + between + R"(" belowLine="567" aboveLine="850"/>)"
         R"(<hp:numbering type="CONTINUOUS" newNum="1"/>)"
         R"(<hp:placement place=")" + place + R"(" beneathText="0"/></hp:)" + tag + ">";
}

// Builds a section with one paragraph, whose first run carries the section's properties and whose
// second run is empty text. Paragraphs added later go after it, so a new document always opens
// with this empty one. The page width of 59528 is 210 mm and the side margins of 8504 are 30 mm,
// by the rule in hwp_from_mm().
std::string section_template() {
  std::string s = std::string(XML_DECL) + "<hs:sec" + NS_DECLS + ">";
  s += R"(<hp:p id="0" paraPrIDRef="0" styleIDRef="0" pageBreak="0" columnBreak="0" merged="0">)"
       R"(<hp:run charPrIDRef="0"><hp:secPr id="" textDirection="HORIZONTAL" spaceColumns="1134")"
       R"( tabStop="8000" tabStopVal="4000" tabStopUnit="HWPUNIT" outlineShapeIDRef="0")"
       R"( memoShapeIDRef="0" textVerticalWidthHead="0" masterPageCnt="0">)"
       R"(<hp:grid lineGrid="0" charGrid="0" wonggojiFormat="0"/>)"
       R"(<hp:startNum pageStartsOn="BOTH" page="0" pic="0" tbl="0" equation="0"/>)"
       R"(<hp:visibility hideFirstHeader="0" hideFirstFooter="0" hideFirstMasterPage="0")"
       R"( border="SHOW_ALL" fill="SHOW_ALL" hideFirstPageNum="0" hideFirstEmptyLine="0" showLineNumber="0"/>)"
       R"(<hp:lineNumberShape restartType="0" countBy="0" distance="0" startNumber="0"/>)"
       R"(<hp:pagePr landscape="WIDELY" width="59528" height="84186" gutterType="LEFT_ONLY">)"
       R"(<hp:margin header="4252" footer="4252" gutter="0" left="8504" right="8504" top="5668" bottom="4252"/>)"
       R"(</hp:pagePr>)";
  s += note_pr("footNotePr", "-1", "283", "EACH_COLUMN");
  s += note_pr("endNotePr", "14692344", "0", "END_OF_DOCUMENT");
  // One border entry is written for each kind of page. They all point at borderFill 1, which has
  // neither lines nor background, so nothing is drawn.
  for (const char* type : {"BOTH", "EVEN", "ODD"})
    s += std::string(R"(<hp:pageBorderFill type=")") + type +
         R"(" borderFillIDRef="1" textBorder="PAPER" headerInside="0" footerInside="0" fillArea="PAPER">)"
         R"(<hp:offset left="1417" right="1417" top="1417" bottom="1417"/></hp:pageBorderFill>)";
  s += R"(</hp:secPr><hp:ctrl><hp:colPr id="" type="NEWSPAPER" layout="LEFT" colCount="1" sameSz="1" sameGap="0"/>)"
       R"(</hp:ctrl></hp:run><hp:run charPrIDRef="0"><hp:t/></hp:run></hp:p></hs:sec>)";
  return s;
}

// Packs the parts of an empty document into a zip and returns its bytes, which create() then opens
// like a document read from elsewhere. The part names must agree with the paths written inside
// container.xml and content.hpf.
std::string package_template() {
  zip::Writer w;
  // By the convention of such containers the mimetype entry comes first and uncompressed, so that
  // a reader can tell the type from the leading bytes. Keep this call ahead of the others.
  w.add("mimetype", "application/hwp+zip", false);
  w.add("version.xml",
        std::string(XML_DECL) +
            R"(<hv:HCFVersion xmlns:hv="http://www.hancom.co.kr/hwpml/2011/version")"
            R"( tagetApplication="WORDPROCESSOR" major="5" minor="1" micro="1" buildNumber="0")"
            R"( os="1" xmlVersion="1.5" application="Vastelo" appVersion="1.0"/>)");
  w.add("META-INF/container.xml",
        std::string(XML_DECL) +
            R"(<ocf:container xmlns:ocf="urn:oasis:names:tc:opendocument:xmlns:container")"
            R"( xmlns:hpf="http://www.hancom.co.kr/schema/2011/hpf"><ocf:rootfiles>)"
            R"(<ocf:rootfile full-path="Contents/content.hpf" media-type="application/hwpml-package+xml"/>)"
            R"(</ocf:rootfiles></ocf:container>)");
  w.add("META-INF/manifest.xml",
        std::string(XML_DECL) +
            R"(<odf:manifest xmlns:odf="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0"/>)");
  // The manifest gives each part an id and the spine refers to those ids, so a renamed part has to
  // be changed in its add() call and in its href, and a renamed id in both lists.
  w.add("Contents/content.hpf",
        std::string(XML_DECL) + "<opf:package" + NS_DECLS +
            R"( version="" unique-identifier="" id=""><opf:metadata><opf:title/>)"
            R"(<opf:language>ko</opf:language></opf:metadata><opf:manifest>)"
            R"(<opf:item id="header" href="Contents/header.xml" media-type="application/xml"/>)"
            R"(<opf:item id="section0" href="Contents/section0.xml" media-type="application/xml"/>)"
            R"(<opf:item id="settings" href="settings.xml" media-type="application/xml"/>)"
            R"(</opf:manifest><opf:spine><opf:itemref idref="header" linear="yes"/>)"
            R"(<opf:itemref idref="section0" linear="yes"/></opf:spine></opf:package>)");
  w.add("Contents/header.xml", header_template());
  w.add("Contents/section0.xml", section_template());
  w.add("settings.xml",
        std::string(XML_DECL) +
            R"(<ha:HWPApplicationSetting xmlns:ha="http://www.hancom.co.kr/hwpml/2011/app")"
            R"( xmlns:config="urn:oasis:names:tc:opendocument:xmlns:config:1.0">)"
            R"(<ha:CaretPosition listIDRef="0" paraIDRef="0" pos="0"/></ha:HWPApplicationSetting>)");
  return w.finish();
}

// ---- small tree builders -------------------------------------------------
using Attrs = std::initializer_list<std::pair<const char*, std::string>>;

// Appends at the end of the parent, so the order of the calls is the order of the elements in the
// file. It returns the new element, which lets callers fill it or nest further ones.
xmlNode* add(xmlNode* parent, const char* ns, const char* local, Attrs attrs = {}) {
  xmlNode* n = xml::append(parent, xml::new_element(parent, ns, local));
  for (const auto& [k, v] : attrs) xml::set_attr(n, k, v);
  return n;
}

// The list element of the header's refList (created when missing).
xmlNode* ref_list(xmlNode* head, const char* local) {
  xmlNode* rl = xml::first_child(head, HH_NS, "refList");
  // The reference list itself is not made up when absent: a header without it is refused, while a
  // missing list inside it is simply started empty.
  if (!rl) throw ValueError("HWPX 문서의 머리 부분에 참조 목록(refList)이 없습니다.");
  xmlNode* l = xml::first_child(rl, HH_NS, local);
  if (!l) l = add(rl, HH_NS, local, {{"itemCnt", "0"}});
  return l;
}

// Gives one more than the highest numeric id among the children, and 0 for an empty list. Gaps are
// not filled: ids 0, 2 and 7 give 8. Ids that are not numbers are passed over.
long long next_id(const xmlNode* list) {
  long long n = -1;
  for (xmlNode* c : xml::children(list))
    if (auto v = xml::attr(c, "id"))
      if (auto k = text::parse_int(*v)) n = std::max(n, *k);
  return n + 1;
}

// Takes the count from the children present rather than adding one, so it also corrects a count
// that was wrong before. It has to run after the new child has been appended.
void recount(xmlNode* list, const char* attr = "itemCnt") {
  xml::set_attr(list, attr, std::to_string(xml::children(list).size()));
}

// Compares ids as text, so "01" does not find "1". The first match wins, and nullptr means there
// is none.
xmlNode* by_id(const xmlNode* list, const char* local, std::string_view id) {
  for (xmlNode* c : xml::children(list, HH_NS, local))
    if (xml::attr_or(c, "id", "") == id) return c;
  return nullptr;
}

// There are 7200 units to the inch of 25.4 mm, so 10 mm is 2834.6 and rounds to 2835. A point is a
// 72nd of an inch, hence the factor 100 below: 12.5 pt is 1250.
long long hwp_from_mm(double mm) { return std::llround(mm * 7200.0 / 25.4); }
long long hwp_from_pt(double pt) { return std::llround(pt * 100.0); }

// Refuses NaN and infinities as well as values out of range. The callers check with it before
// rounding, because llround has no defined result for such input.
bool finite_in(double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; }

// First numeric id above all ids of `local` elements in the sections.
long long next_body_id(const Document::Impl& m, const char* local) {
  // The result is at least 0, even with no matching element. Ids of 2147483647 and above are left
  // out, so one such id cannot push new ones past that value: 5, 9 and 2147483648 give 10. It
  // walks the tree of every section, which is why callers keep the result and count on from it.
  long long n = 0;
  for (const auto& r : m.sections)
    for (xmlNode* e : xml::descendants(xmlDocGetRootElement(r->xml.get()), HP_NS, local))
      if (auto v = xml::attr(e, "id"))
        if (auto k = text::parse_int(*v); k && *k < 2147483647) n = std::max(n, *k + 1);
  return n;
}

}  // namespace

// The borderFill ids used for table cells; made on first use.
static std::string table_border_fill(Document::Impl& m) {
  // For a document from create() the cache already holds the id. For a document opened from
  // elsewhere the first table adds a thin solid entry to the header, and later tables reuse it.
  auto f = m.fills.find("table");
  if (f != m.fills.end()) return f->second;
  Section::Rec& h = m.header_part();
  xmlNode* list = ref_list(xmlDocGetRootElement(h.xml.get()), "borderFills");
  std::string id = std::to_string(next_id(list));
  // The wrapper element exists only to declare the two prefixes, without which the fragment would
  // not parse with its namespaces. Its child is copied into the header's list, and the temporary
  // document is freed at the end of the function.
  xml::DocPtr frag = xml::parse(std::string("<hh:x xmlns:hh=\"") + HH_NS + "\" xmlns:hc=\"" +
                                HC_NS + "\">" + border_fill_xml(id.c_str(), "SOLID", nullptr) +
                                "</hh:x>");
  xml::append_copy(xml::children(xmlDocGetRootElement(frag.get()))[0], list);
  recount(list);
  h.dirty = true;
  // Remembered only after the entry is in the list, so an exception on the way leaves no id in the
  // cache that points at nothing.
  m.fills["table"] = id;
  return id;
}

// Goes through from_bytes(), so a new document is set up by the same code as one that is opened.
// The only extra step is to record which borderFill its tables should use.
Document Document::create() {
  Document d = from_bytes(package_template());
  d.impl_->fills["table"] = FILL_TABLE;
  return d;
}

// Takes HWPUNIT, 7200 to the inch, and applies the size to the page settings in all sections. The
// check comes before any change, so a refused size alters nothing. The orientation attribute is
// left as it was.
void Document::set_page_size(long long width, long long height) {
  if (width <= 0 || height <= 0 || width > 1000000 || height > 1000000)
    throw ValueError("쪽 크기가 올바르지 않습니다.");
  for (const Section& s : sections())
    for (xmlNode* pp : xml::descendants(s.root(), HP_NS, "pagePr")) {
      xml::set_attr(pp, "width", std::to_string(width));
      xml::set_attr(pp, "height", std::to_string(height));
      // Marked inside the loop, so a section without page settings is not marked by this call.
      s.mark_dirty();
    }
}

// All six values are checked before the first is written, so a bad one cannot leave the margins
// half changed. Zero is allowed, unlike for the page size.
void Document::set_page_margins(const PageMargins& pm) {
  for (long long v : {pm.left, pm.right, pm.top, pm.bottom, pm.header, pm.footer})
    if (v < 0 || v > 1000000) throw ValueError("쪽 여백이 올바르지 않습니다.");
  for (const Section& s : sections())
    for (xmlNode* pp : xml::descendants(s.root(), HP_NS, "pagePr")) {
      xmlNode* mg = xml::first_child(pp, HP_NS, "margin");
      // The gutter is not part of PageMargins: a new margin element gets 0, and an existing one
      // keeps its own value.
      if (!mg) mg = add(pp, HP_NS, "margin", {{"gutter", "0"}});
      xml::set_attr(mg, "header", std::to_string(pm.header));
      xml::set_attr(mg, "footer", std::to_string(pm.footer));
      xml::set_attr(mg, "left", std::to_string(pm.left));
      xml::set_attr(mg, "right", std::to_string(pm.right));
      xml::set_attr(mg, "top", std::to_string(pm.top));
      xml::set_attr(mg, "bottom", std::to_string(pm.bottom));
      s.mark_dirty();
    }
}

// Returns the id of a character style for the given size, weight and face, adding it to the header
// on first use. The id is what add_paragraph() and add_table() take as char_pr_id_ref. Only styles
// made through this method are reused; one already in an opened file is not looked for, even when
// it is equal.
std::string Document::ensure_run_style(const RunStyle& st) {
  if (!finite_in(st.size_pt, 0.1, 4096)) throw ValueError("글자 크기가 올바르지 않습니다.");
  // The face name becomes an attribute value, so it is checked here, before anything in the header
  // has changed.
  xml::check_xml_text(st.font);
  const long long height = hwp_from_pt(st.size_pt);
  // The key holds the rounded height, so sizes that give the same height share a style: bold 10 pt
  // with no face is "B1000|". The face comes last, so a bar inside its name cannot be taken for a
  // separator.
  const std::string key = std::string(st.bold ? "B" : "-") + std::to_string(height) + "|" + st.font;
  Impl& m = *impl_;
  if (auto f = m.run_styles.find(key); f != m.run_styles.end()) return f->second;

  Section::Rec& h = m.header_part();
  xmlNode* head = xmlDocGetRootElement(h.xml.get());
  xmlNode* chars = ref_list(head, "charProperties");

  // The face's id in every language list, added where missing.
  std::vector<std::string> font_ids(std::size(LANGS), "0");
  // With no face given, id 0 is used in every language. In a new document that is the default body
  // face.
  if (!st.font.empty()) {
    xmlNode* faces = ref_list(head, "fontfaces");
    // Each language list numbers its fonts by itself, so the same face may be 2 in one list and 5
    // in another. That is why an id is kept per language instead of one for all.
    for (std::size_t i = 0; i < std::size(LANGS); ++i) {
      xmlNode* ff = nullptr;
      for (xmlNode* c : xml::children(faces, HH_NS, "fontface"))
        if (xml::attr_or(c, "lang", "") == LANGS[i]) ff = c;
      if (!ff) {
        // The new list starts with a fontCnt of 0; the face is certain to be missing from it, so
        // the step below adds the font and corrects the count.
        ff = add(faces, HH_NS, "fontface", {{"lang", LANGS[i]}, {"fontCnt", "0"}});
        recount(faces);
      }
      xmlNode* font = nullptr;
      for (xmlNode* c : xml::children(ff, HH_NS, "font"))
        if (xml::attr_or(c, "face", "") == st.font) font = c;
      if (!font) {
        font = add(ff, HH_NS, "font",
                   {{"id", std::to_string(next_id(ff))}, {"face", st.font}, {"type", "TTF"},
                    {"isEmbedded", "0"}});
        recount(ff, "fontCnt");
      }
      // Read back from the element, so a face that was already there and one just added are
      // treated alike.
      font_ids[i] = xml::attr_or(font, "id", "0");
    }
  }
  // Character styles point at a borderFill; take the first style's.
  std::string fill = FILL_CHAR;
  // An opened document may number its fills differently, and a fixed 2 could then point at some
  // other entry or at none. The first existing style shows an id that this document uses.
  if (auto first = xml::children(chars, HH_NS, "charPr"); !first.empty())
    fill = xml::attr_or(first[0], "borderFillIDRef", FILL_CHAR);

  const std::string id = std::to_string(next_id(chars));
  xmlNode* cp = add(chars, HH_NS, "charPr",
                    {{"id", id}, {"height", std::to_string(height)}, {"textColor", "#000000"},
                     {"shadeColor", "none"}, {"useFontSpace", "0"}, {"useKerning", "0"},
                     {"symMark", "NONE"}, {"borderFillIDRef", fill}});
  // Writes one element with an attribute for each language. `value` is called with the language
  // index, which fontRef uses to pick its own id while the others return a constant.
  auto per_lang = [&](const char* local, auto value) {
    xmlNode* e = add(cp, HH_NS, local);
    for (std::size_t i = 0; i < std::size(LANGS); ++i) xml::set_attr(e, LANG_ATTRS[i], value(i));
  };
  per_lang("fontRef", [&](std::size_t i) { return font_ids[i]; });
  per_lang("ratio", [](std::size_t) { return std::string("100"); });
  per_lang("spacing", [](std::size_t) { return std::string("0"); });
  per_lang("relSz", [](std::size_t) { return std::string("100"); });
  per_lang("offset", [](std::size_t) { return std::string("0"); });
  // Bold has no value: the element's presence switches it on, so it is left out for normal weight.
  if (st.bold) add(cp, HH_NS, "bold");
  add(cp, HH_NS, "underline", {{"type", "NONE"}, {"shape", "SOLID"}, {"color", "#000000"}});
  add(cp, HH_NS, "strikeout", {{"shape", "NONE"}, {"color", "#000000"}});
  add(cp, HH_NS, "outline", {{"type", "NONE"}});
  add(cp, HH_NS, "shadow", {{"type", "NONE"}, {"color", "#B2B2B2"}, {"offsetX", "10"}, {"offsetY", "10"}});
  recount(chars);
  h.dirty = true;
  // Stored last, once the style is complete in the header, so a later call with the same key can
  // rely on the id.
  m.run_styles[key] = id;
  return id;
}

namespace {

// Throws for an id that no character style has, and so keeps callers from writing a reference that
// leads nowhere. They call it before they add to the section. When header_name is empty there is
// no list to compare with and the id is accepted.
void check_char_style(Document::Impl& m, std::string_view id) {
  if (!m.header_name.empty()) {
    xmlNode* chars = ref_list(xmlDocGetRootElement(m.header_part().xml.get()), "charProperties");
    if (!by_id(chars, "charPr", id))
      throw ValueError("없는 글자 모양을 가리킵니다: " + std::string(id));
  }
}

// Makes a paragraph that is not yet in the tree; the caller appends it where it belongs, in a
// section or in a table cell. Both places draw on the same counter, so their ids do not repeat.
xmlNode* new_paragraph(Document::Impl& m, xmlNode* context) {
  // Zero stands for "not counted yet", which is why the first id is raised to at least 1. The
  // sections are searched only this once, and after that the counter alone decides.
  if (m.next_para_id == 0) m.next_para_id = std::max<long long>(1, next_body_id(m, "p"));
  xmlNode* p = xml::new_element(context, HP_NS, "p");
  xml::set_attr(p, "id", std::to_string(m.next_para_id++));
  xml::set_attr(p, "paraPrIDRef", "0");
  xml::set_attr(p, "styleIDRef", "0");
  xml::set_attr(p, "pageBreak", "0");
  xml::set_attr(p, "columnBreak", "0");
  xml::set_attr(p, "merged", "0");
  return p;
}

}  // namespace

// Appends to the last section a paragraph with one run of text and returns a handle on the element
// in the tree. The text, the id's characters and the style's existence are checked first, so a
// refused call adds no paragraph. The paragraph format is always 0; set_paragraph_format() changes
// it afterwards.
Paragraph Document::add_paragraph(std::string_view text, std::string_view char_pr_id_ref) {
  xml::check_xml_text(text);
  xml::check_xml_text(char_pr_id_ref);
  Impl& m = *impl_;
  check_char_style(m, char_pr_id_ref);
  Section::Rec& s = *m.sections.back();
  xmlNode* root = xmlDocGetRootElement(s.xml.get());
  xmlNode* p = xml::append(root, new_paragraph(m, root));
  xmlNode* run = add(p, HP_NS, "run", {{"charPrIDRef", std::string(char_pr_id_ref)}});
  xml::set_text(add(run, HP_NS, "t"), text);
  s.dirty = true;
  return Paragraph(p);
}

// The index counts in the list that paragraphs() returns, from 0. The other overload does the
// work.
void Document::set_paragraph_format(std::size_t index, const ParagraphFormat& f) {
  auto ps = paragraphs();
  if (index >= ps.size()) throw ValueError("문단 번호가 범위를 벗어났습니다: " + std::to_string(index));
  set_paragraph_format(ps[index], f);
}

// Formats are shared through the header, so the one in use is not edited, which could alter other
// paragraphs. It is copied, the copy gets the requested values, and this paragraph is pointed at
// it. Fields that are not set keep what the present format says.
void Document::set_paragraph_format(const Paragraph& p, const ParagraphFormat& f) {
  const Section::Rec* rec = rec_of(p.element());
  // The format ids are valid only within one header, so a paragraph from another document would
  // end up pointing at an unrelated format.
  if (!rec || rec->doc != impl_.get()) throw ValueError("이 문서의 문단이 아닙니다.");
  static constexpr std::string_view ALIGNS[] = {"JUSTIFY", "LEFT", "RIGHT", "CENTER", "DISTRIBUTE",
                                                "DISTRIBUTE_SPACE"};
  // The value is written to the file as it stands, so the match is exact: "CENTER" is accepted,
  // "center" is not.
  if (f.alignment && std::find(std::begin(ALIGNS), std::end(ALIGNS), *f.alignment) == std::end(ALIGNS))
    throw ValueError("문단 정렬 값이 올바르지 않습니다: " + *f.alignment);
  // Only fields that are set are checked. The left indent may be negative, the spacings may not.
  if ((f.indent_left_mm && !finite_in(*f.indent_left_mm, -1000, 1000)) ||
      (f.spacing_before_pt && !finite_in(*f.spacing_before_pt, 0, 10000)) ||
      (f.spacing_after_pt && !finite_in(*f.spacing_after_pt, 0, 10000)) ||
      (f.line_spacing_percent && !finite_in(*f.line_spacing_percent, 1, 1000)))
    throw ValueError("문단 모양 값이 올바르지 않습니다.");

  Impl& m = *impl_;
  const std::string base = xml::attr_or(p.element(), "paraPrIDRef", "0");
  auto opt = [](const auto& v) { return v ? std::to_string(*v) : std::string("-"); };
  // The key starts with the present format, because the same request on two different formats
  // gives two different results. Centring with 180 percent on format 0 is
  // "0|CENTER|-|-|-|180.000000". A lone dash means not set and cannot be mistaken for a number.
  const std::string key = base + "|" + (f.alignment ? *f.alignment : "-") + "|" + opt(f.indent_left_mm) +
                          "|" + opt(f.spacing_before_pt) + "|" + opt(f.spacing_after_pt) + "|" +
                          opt(f.line_spacing_percent);
  std::string id;
  if (auto found = m.para_styles.find(key); found != m.para_styles.end()) {
    id = found->second;
  } else {
    Section::Rec& h = m.header_part();
    xmlNode* list = ref_list(xmlDocGetRootElement(h.xml.get()), "paraProperties");
    xmlNode* src = by_id(list, "paraPr", base);
    // When the paragraph names a format that is not in the list, the first one serves as the
    // pattern, and only an empty list is an error.
    if (!src) {
      auto all = xml::children(list, HH_NS, "paraPr");
      if (all.empty()) throw ValueError("HWPX 문서의 머리 부분에 문단 모양이 없습니다.");
      src = all[0];
    }
    id = std::to_string(next_id(list));
    xmlNode* pp = xml::append_copy(src, list);
    // The copy still carries the id of its source, so it must be renumbered, or two entries would
    // answer to one id.
    xml::set_attr(pp, "id", id);
    if (f.alignment) {
      xmlNode* al = xml::first_child(pp, HH_NS, "align");
      if (!al) {
        al = xml::new_element(pp, HH_NS, "align");
        // A new align element goes in front of the other children, the place it has in
        // header_template(); it is appended only when there are none.
        if (pp->children) xml::insert_before(pp->children, al);
        else xml::append(pp, al);
      }
      xml::set_attr(al, "horizontal", *f.alignment);
      if (!xml::has_attr(al, "vertical")) xml::set_attr(al, "vertical", "BASELINE");
    }
    // Every margin block: the plain one and both branches of the switch
    // (the fallback branch counts doubled).
    for (xmlNode* mg : xml::descendants(pp, HH_NS, "margin")) {
      // In the fallback branch the number is twice as large: an indent of 10 mm is written as 2835
      // in the other blocks and as 5670 under hp:default.
      const long long scale = xml::ancestor(mg, HP_NS, "default") ? 2 : 1;
      // An unset value returns at once and leaves the copied margin alone. A missing child is
      // created with its unit, while an existing one keeps the unit it has and only its value
      // changes.
      auto set = [&](const char* local, const std::optional<double>& v, auto conv) {
        if (!v) return;
        xmlNode* e = xml::first_child(mg, HC_NS, local);
        if (!e) e = add(mg, HC_NS, local, {{"unit", "HWPUNIT"}});
        xml::set_attr(e, "value", std::to_string(conv(*v) * scale));
      };
      set("left", f.indent_left_mm, hwp_from_mm);
      set("prev", f.spacing_before_pt, hwp_from_pt);
      set("next", f.spacing_after_pt, hwp_from_pt);
    }
    // A percentage is not a length, so both branches of the switch get the same number, without
    // the doubling used for margins.
    if (f.line_spacing_percent)
      for (xmlNode* ls : xml::descendants(pp, HH_NS, "lineSpacing")) {
        // The copied format may use another kind of line spacing, under which the number would
        // mean something else, so the type is written along with it.
        xml::set_attr(ls, "type", "PERCENT");
        xml::set_attr(ls, "value", std::to_string(std::llround(*f.line_spacing_percent)));
      }
    recount(list);
    h.dirty = true;
    m.para_styles[key] = id;
  }
  // Done for a reused format as well as a new one. The header was marked as changed only when a
  // format was added, but the paragraph's own section changes each time.
  xml::set_attr(p.element(), "paraPrIDRef", id);
  // Line segments kept from the old format no longer fit once indents, alignment or spacing
  // change.
  p.drop_linesegs();
  mark_node_dirty(p.element());
}

// Builds the table inside a run of a new paragraph at the end of the last section and returns a
// handle on it. The cells start empty, with one paragraph each. `width` is in HWPUNIT, and all
// arguments are checked before the tree is touched.
Table Document::add_table(long long rows, long long cols, long long width,
                          std::string_view char_pr_id_ref) {
  // Each count is tested against the limit before the two are multiplied, so a huge value is
  // refused before it reaches the product.
  if (rows < 1 || cols < 1 || rows > MAX_GRID_POSITIONS || cols > MAX_GRID_POSITIONS ||
      rows * cols > MAX_GRID_POSITIONS)
    throw ValueError("표의 행과 열 수가 올바르지 않습니다.");
  // With at least one unit per column, the division below cannot give columns of width 0.
  if (width < cols || width > 1000000) throw ValueError("표의 너비가 올바르지 않습니다.");
  xml::check_xml_text(char_pr_id_ref);
  Impl& m = *impl_;
  check_char_style(m, char_pr_id_ref);
  const std::string cs(char_pr_id_ref);
  const std::string fill = table_border_fill(m);
  // Counted once and then carried on, like the paragraph ids; zero again means not counted yet.
  if (m.next_table_id == 0) m.next_table_id = std::max<long long>(1, next_body_id(m, "tbl"));

  Section::Rec& s = *m.sections.back();
  xmlNode* root = xmlDocGetRootElement(s.xml.get());
  xmlNode* p = xml::append(root, new_paragraph(m, root));
  xmlNode* run = add(p, HP_NS, "run", {{"charPrIDRef", cs}});

  // One line of the default 10 pt text (1000) plus the upper and lower cell margins of 141 each,
  // which makes 1282.
  const long long row_h = 1000 + 141 + 141;
  // Tables are stacked in the order they were made: the count of tables
  // before this one, counted once and then carried on.
  if (m.next_z_order < 0) {
    // A negative value means not counted yet, because here 0 is a proper result: a document
    // without tables starts at 0. This runs before the new table is added, so the table does not
    // count itself.
    m.next_z_order = 0;
    for (const auto& r : m.sections) m.next_z_order += static_cast<long long>(
        xml::descendants(xmlDocGetRootElement(r->xml.get()), HP_NS, "tbl").size());
  }
  const long long z = m.next_z_order++;
  xmlNode* tbl = add(run, HP_NS, "tbl",
                     {{"id", std::to_string(m.next_table_id++)}, {"zOrder", std::to_string(z)},
                      {"numberingType", "TABLE"}, {"textWrap", "TOP_AND_BOTTOM"},
                      {"textFlow", "BOTH_SIDES"}, {"lock", "0"}, {"dropcapstyle", "None"},
                      {"pageBreak", "CELL"}, {"repeatHeader", "1"}, {"rowCnt", std::to_string(rows)},
                      {"colCnt", std::to_string(cols)}, {"cellSpacing", "0"},
                      {"borderFillIDRef", fill}, {"noAdjust", "0"}});
  // The height is the sum of the rows, so three rows give 3846. It must agree with the cellSz
  // heights written below.
  add(tbl, HP_NS, "sz",
      {{"width", std::to_string(width)}, {"widthRelTo", "ABSOLUTE"},
       {"height", std::to_string(row_h * rows)}, {"heightRelTo", "ABSOLUTE"}, {"protect", "0"}});
  add(tbl, HP_NS, "pos",
      {{"treatAsChar", "0"}, {"affectLSpacing", "0"}, {"flowWithText", "1"}, {"allowOverlap", "0"},
       {"holdAnchorAndSO", "0"}, {"vertRelTo", "PARA"}, {"horzRelTo", "COLUMN"},
       {"vertAlign", "TOP"}, {"horzAlign", "LEFT"}, {"vertOffset", "0"}, {"horzOffset", "0"}});
  add(tbl, HP_NS, "outMargin", {{"left", "283"}, {"right", "283"}, {"top", "283"}, {"bottom", "283"}});
  add(tbl, HP_NS, "inMargin", {{"left", "510"}, {"right", "510"}, {"top", "141"}, {"bottom", "141"}});
  // Whole units only; what the division leaves over goes to the last column, so that the cells add
  // up to the table's width. A width of 1000 in three columns gives 333, 333 and 334.
  const long long col_w = width / cols;
  for (long long r = 0; r < rows; ++r) {
    xmlNode* tr = add(tbl, HP_NS, "tr");
    for (long long c = 0; c < cols; ++c) {
      const long long w = c + 1 == cols ? width - col_w * (cols - 1) : col_w;
      // The first row is marked as the header row, which goes with repeatHeader on the table.
      // Every cell starts with the table's own fill, and set_cell_shading() later replaces it cell
      // by cell.
      xmlNode* tc = add(tr, HP_NS, "tc",
                        {{"name", ""}, {"header", r == 0 ? "1" : "0"}, {"hasMargin", "0"},
                         {"protect", "0"}, {"editable", "0"}, {"dirty", "0"}, {"borderFillIDRef", fill}});
      // A cell's text is not held by the cell directly but by this list of paragraphs, and the
      // address, span, size and margin elements follow after it.
      xmlNode* sl = add(tc, HP_NS, "subList",
                        {{"id", ""}, {"textDirection", "HORIZONTAL"}, {"lineWrap", "BREAK"},
                         {"vertAlign", "CENTER"}, {"linkListIDRef", "0"}, {"linkListNextIDRef", "0"},
                         {"textWidth", "0"}, {"textHeight", "0"}, {"hasTextRef", "0"}, {"hasNumRef", "0"}});
      // Takes its id from the counter used for body paragraphs, so a table of 2 by 3 uses up seven
      // ids: one for the paragraph that holds it and six for the cells.
      xmlNode* cp = xml::append(sl, new_paragraph(m, sl));
      xmlNode* crun = add(cp, HP_NS, "run", {{"charPrIDRef", cs}});
      add(crun, HP_NS, "t");
      // Addresses count from 0, column and row apart. As no cells are merged here, the spans are
      // all 1 and the address equals the position in the loops.
      add(tc, HP_NS, "cellAddr", {{"colAddr", std::to_string(c)}, {"rowAddr", std::to_string(r)}});
      add(tc, HP_NS, "cellSpan", {{"colSpan", "1"}, {"rowSpan", "1"}});
      add(tc, HP_NS, "cellSz", {{"width", std::to_string(w)}, {"height", std::to_string(row_h)}});
      add(tc, HP_NS, "cellMargin", {{"left", "510"}, {"right", "510"}, {"top", "141"}, {"bottom", "141"}});
    }
  }
  // An empty text closes the run that holds the table, next to it and not inside it.
  add(run, HP_NS, "t");
  s.dirty = true;
  return Table(tbl);
}

// Finds the cell by its position and leaves the checks on cell and colour to the overload below.
void Table::set_cell_shading(long long row, long long col, std::string_view color) const {
  set_cell_shading(this->cell(row, col), color);
}

// Cells share borderFill entries, so the background is not changed in place: a copy of the cell's
// present fill gets the new colour and only this cell is pointed at it. Its borders are kept that
// way. The method is const because the handle stays the same; the document behind it does change.
void Table::set_cell_shading(const Cell& cell, std::string_view color) const {
  // Exactly a # and six hex digits, as in #FFE699. Short forms and colour names are refused, since
  // the text goes into the file as given.
  const bool ok = color.size() == 7 && color[0] == '#' &&
                  std::all_of(color.begin() + 1, color.end(), [](char ch) {
                    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
                  });
  if (!ok) throw ValueError("칸 배경색이 올바르지 않습니다: " + std::string(color));
  if (!cell || cell.table() != *this) throw ValueError("이 표의 칸이 아닙니다.");
  Section::Rec* rec = rec_of(el_);
  if (!rec || !rec->doc) throw ValueError("문서에 속하지 않은 표입니다.");
  Document::Impl& m = *rec->doc;
  const std::string base = xml::attr_or(cell.element(), "borderFillIDRef", "");
  // The present fill is part of the key, so cells with different borders get separate entries for
  // one colour. The prefix keeps these keys apart from "table" in the same map. Letter case
  // counts: #ff0000 and #FF0000 make two entries.
  const std::string key = "shade|" + base + "|" + std::string(color);
  std::string id;
  if (auto f = m.fills.find(key); f != m.fills.end()) {
    id = f->second;
  } else {
    Section::Rec& h = m.header_part();
    xmlNode* list = ref_list(xmlDocGetRootElement(h.xml.get()), "borderFills");
    id = std::to_string(next_id(list));
    // A cell that names no fill, or one the header lacks, falls through to a fresh entry with thin
    // solid borders.
    xmlNode* src = base.empty() ? nullptr : by_id(list, "borderFill", base);
    xmlNode* bf = nullptr;
    if (src) {
      bf = xml::append_copy(src, list);
      xml::set_attr(bf, "id", id);
    } else {
      xml::DocPtr frag = xml::parse(std::string("<hh:x xmlns:hh=\"") + HH_NS + "\" xmlns:hc=\"" + HC_NS +
                                    "\">" + border_fill_xml(id.c_str(), "SOLID", nullptr) + "</hh:x>");
      bf = xml::append_copy(xml::children(xmlDocGetRootElement(frag.get()))[0], list);
    }
    // The copied fill may already have a background, as when a shaded cell is shaded again. It is
    // taken out first so that the entry ends up with one brush.
    xml::remove_children(bf, HC_NS, "fillBrush");
    xmlNode* brush = add(bf, HC_NS, "fillBrush");
    add(brush, HC_NS, "winBrush",
        {{"faceColor", std::string(color)}, {"hatchColor", "#999999"}, {"alpha", "0"}});
    recount(list);
    h.dirty = true;
    m.fills[key] = id;
  }
  // From here on the cell uses the shared entry. The table's section is marked on each call, while
  // the header is marked only when an entry was added.
  xml::set_attr(cell.element(), "borderFillIDRef", id);
  mark_node_dirty(el_);
}

}  // namespace zl::hwpx
