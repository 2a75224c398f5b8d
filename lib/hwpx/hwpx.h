// HWPX (OWPML) documents: open a package, walk its sections, tables, cells,
// paragraphs and runs, edit them, create a new report document and save.
//
// A Document owns the package bytes and one parsed libxml2 tree per section.
// The typed handles (Section, Table, Cell, Paragraph, Run) are small values
// that point into those trees; they stay valid, and compare equal exactly
// when they name the same XML element, for as long as the Document lives and
// the element is not removed. Cells are therefore safe as map/set keys
// (std::hash is provided) and can be matched by identity after editing.
//
// Parsing is hardened: no entity substitution, no DTD loading (a part that
// carries a document type declaration is refused), no network, libxml2's
// default depth and text-size limits; blank text nodes are kept.
//
// Saving writes "mimetype" first and stored, serialises again only the parts
// that were marked changed and copies every other entry byte for byte.
//
// Errors: zl::OSError when a file cannot be read or written, zl::ValueError
// (one Korean sentence) for a package or part that cannot be used, an absurd
// table grid, or text that XML 1.0 cannot hold.
#pragma once
#include <libxml/tree.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/zip/zip.h"

namespace zl::hwpx {

// OWPML namespaces.
inline constexpr const char* HP_NS = "http://www.hancom.co.kr/hwpml/2011/paragraph";
inline constexpr const char* HS_NS = "http://www.hancom.co.kr/hwpml/2011/section";
inline constexpr const char* HH_NS = "http://www.hancom.co.kr/hwpml/2011/head";
inline constexpr const char* HC_NS = "http://www.hancom.co.kr/hwpml/2011/core";

// Largest table grid (rows x columns) that the grid walk accepts.
inline constexpr long long MAX_GRID_POSITIONS = 250000;

// ---------------------------------------------------------------------------
// XML tree helpers (libxml2), ElementTree-style where the callers think in
// "text" (the characters before an element's first child) and "tail" (the
// characters after an element, up to its next sibling element).
namespace xml {

struct DocFree {
  void operator()(xmlDoc* d) const noexcept;
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

// libxml2's global set-up, once per process (thread-safe; called by every
// entry point of this library, so callers rarely need it).
void init();

// Hardened parse of one XML part. `name` only labels the error message.
// Throws zl::ValueError when the bytes are not well-formed XML or carry a
// document type declaration.
DocPtr parse(std::string_view bytes, std::string_view name = {});
// The same for an archive member, unpacked whole (size and CRC checked;
// zl::ValueError when the member is damaged) and then parsed.
DocPtr parse_member(const zip::Reader& r, const zip::Entry& e);
// The whole document as UTF-8 bytes, with its XML declaration.
std::string serialize(const xmlDoc* doc);
// Canonical XML 1.0 (inclusive, comments kept) of one element taken as a
// document of its own.
std::string canonical(const xmlNode* el);

// True for an element of namespace `ns` (href) and local name `local`.
bool is(const xmlNode* n, const char* ns, const char* local);
inline bool is_hp(const xmlNode* n, const char* local) { return is(n, HP_NS, local); }
// Local name of an element ("" for other nodes).
std::string_view local_name(const xmlNode* n);

// Element children of `n` (all, or those of one qualified name), in order.
std::vector<xmlNode*> children(const xmlNode* n);
std::vector<xmlNode*> children(const xmlNode* n, const char* ns, const char* local);
xmlNode* first_child(const xmlNode* n, const char* ns, const char* local);
// Every descendant element of that name, in document order (start tags).
std::vector<xmlNode*> descendants(const xmlNode* n, const char* ns, const char* local);
// Nearest ancestor (not `n` itself) of that name, or nullptr.
xmlNode* ancestor(const xmlNode* n, const char* ns, const char* local);

// Attributes without a namespace.
std::optional<std::string> attr(const xmlNode* el, const char* name);
std::string attr_or(const xmlNode* el, const char* name, std::string_view dflt);
bool has_attr(const xmlNode* el, const char* name);
void set_attr(xmlNode* el, const char* name, std::string_view value);  // checked like set_text
void remove_attr(xmlNode* el, const char* name);

// Own text: the text nodes before the first child that is not text; nullopt
// when there are none.
std::optional<std::string> text(const xmlNode* el);
// Replaces the own text ("" removes it). Never parses entities. Throws
// zl::ValueError for text XML 1.0 cannot hold.
void set_text(xmlNode* el, std::string_view s);
// The text nodes right after `el` up to the next non-text sibling.
std::optional<std::string> tail(const xmlNode* el);
void set_tail(xmlNode* el, std::string_view s);
// Character content: own text, then text and tail of everything inside, in
// document order, without the element's own tail.
std::string inner_text(const xmlNode* el);

// A new element named `local` in namespace `ns`, owned by `context`'s
// document and using the prefix that is in scope at `context` (declared on
// the new element only when none is). Not yet linked: append or insert it
// below or beside `context`.
xmlNode* new_element(xmlNode* context, const char* ns, const char* local);
xmlNode* append(xmlNode* parent, xmlNode* child);       // returns child
xmlNode* insert_after(xmlNode* ref, xmlNode* node);     // returns node
xmlNode* insert_before(xmlNode* ref, xmlNode* node);    // returns node
// Unlinks and frees `n` with its subtree (handles to it become invalid).
void remove(xmlNode* n);
void remove_children(xmlNode* el);                               // all child nodes
void remove_children(xmlNode* el, const char* ns, const char* local);  // direct, that name
// Deep copy of `src` (attributes, descendants) inserted right after `ref`,
// resp. appended to `parent`, using the namespace declarations in scope at
// the destination: no redundant declarations are added.
xmlNode* insert_copy_after(const xmlNode* src, xmlNode* ref);
xmlNode* append_copy(const xmlNode* src, xmlNode* parent);

// True when `s` is strict UTF-8 made only of XML 1.0 characters (no control
// characters but tab, line feed and carriage return; no U+FFFE/U+FFFF).
bool is_xml_text(std::string_view s);
// Throws zl::ValueError (Korean) when !is_xml_text(s).
void check_xml_text(std::string_view s);

}  // namespace xml

// ---------------------------------------------------------------------------
class Document;
class Section;
class Table;
class Cell;
class Paragraph;
class Run;

struct Margins {
  std::optional<long long> left, right, top, bottom;  // absent attribute: nullopt
};

class Run {
 public:
  Run() = default;
  explicit Run(xmlNode* el) : el_(el) {}
  xmlNode* element() const { return el_; }
  explicit operator bool() const { return el_ != nullptr; }
  Paragraph paragraph() const;  // the hp:p holding the run
  // The run's characters: its direct hp:t elements rendered (inline marks as
  // characters) plus a tab for each hp:tab standing directly in the run.
  std::string text() const;
  bool has_t() const;  // holds a direct hp:t
  // Replaces the run's text: the first direct hp:t gets exactly `s` (its
  // marks removed), later direct hp:t are removed; a run without hp:t gets a
  // new last child hp:t. Drops the paragraph's hp:linesegarray and marks the
  // section changed. Throws zl::ValueError for text XML 1.0 cannot hold.
  void set_text(std::string_view s) const;
  std::optional<std::string> char_pr_id_ref() const;
  friend bool operator==(const Run& a, const Run& b) { return a.el_ == b.el_; }

 private:
  xmlNode* el_ = nullptr;
};

class Paragraph {
 public:
  Paragraph() = default;
  explicit Paragraph(xmlNode* el) : el_(el) {}
  xmlNode* element() const { return el_; }
  explicit operator bool() const { return el_ != nullptr; }
  std::vector<Run> runs() const;  // direct hp:run children, in order
  // The texts of the runs joined (Run::text); "" without runs.
  std::string text() const;
  // Tables anchored directly in the paragraph's runs.
  std::vector<Table> tables() const;
  // Appends a run holding `text` after the last run. Without
  // `char_pr_id_ref` the run takes the last run's charPrIDRef ("0" when the
  // paragraph has no run). Drops hp:linesegarray; marks the section changed.
  Run add_run(std::string_view text,
              std::optional<std::string_view> char_pr_id_ref = std::nullopt) const;
  // Removes the paragraph's line-layout cache (hp:linesegarray).
  void drop_linesegs() const;
  friend bool operator==(const Paragraph& a, const Paragraph& b) { return a.el_ == b.el_; }

 private:
  xmlNode* el_ = nullptr;
};

class Cell {
 public:
  Cell() = default;
  explicit Cell(xmlNode* tc) : el_(tc) {}
  xmlNode* element() const { return el_; }  // the hp:tc
  explicit operator bool() const { return el_ != nullptr; }
  Table table() const;  // the table holding the cell (a nested one for a nested cell)
  // hp:p children of the cell's first hp:subList, in order (nested tables not
  // descended into); a cell without hp:subList: its own hp:p children.
  std::vector<Paragraph> paragraphs() const;
  // Paragraph texts joined by "\n"; a cell without paragraphs gives all its
  // hp:t texts joined without separator.
  std::string text() const;
  // Tables anchored directly in the runs of the cell's own paragraphs.
  std::vector<Table> tables() const;
  // hp:cellAddr rowAddr/colAddr (0 when missing), hp:cellSpan rowSpan/colSpan
  // (1 when missing). Throws zl::ValueError for a value that is no integer.
  long long row_addr() const;
  long long col_addr() const;
  long long row_span() const;
  long long col_span() const;
  // hp:cellSz width/height in HWPUNIT, 0 when absent; ValueError if no integer.
  long long width() const;
  long long height() const;
  // hp:cellMargin, nullopt when the cell has none.
  std::optional<Margins> margins() const;
  // Sets the inner margins (hp:cellMargin, hasMargin="1"); marks the section.
  void set_margins(long long left, long long right, long long top, long long bottom) const;
  friend bool operator==(const Cell& a, const Cell& b) { return a.el_ == b.el_; }

 private:
  xmlNode* el_ = nullptr;
};

// One position of a table's grid.
struct GridEntry {
  Cell cell;                  // the cell covering the position
  long long anchor_row = 0;   // the cell's own rowAddr
  long long anchor_col = 0;   // the cell's own colAddr
  long long row = 0;          // the position
  long long col = 0;
};

class Table {
 public:
  Table() = default;
  explicit Table(xmlNode* tbl) : el_(tbl) {}
  xmlNode* element() const { return el_; }  // the hp:tbl
  explicit operator bool() const { return el_ != nullptr; }
  // Declared rowCnt/colCnt when made of digits; otherwise the largest row
  // (column) address plus span over the cells.
  long long row_count() const;
  long long column_count() const;
  // Every covered position, row by row, column by column. A merged cell
  // appears at every position it covers (same Cell); where spans overlap the
  // cell first in document order keeps the position; positions no cell
  // covers are not reported. Throws zl::ValueError for an absurd grid: more
  // than MAX_GRID_POSITIONS positions, a span reaching outside the grid, a
  // span or address that is no integer or below its minimum.
  std::vector<GridEntry> iter_grid() const;
  // All hp:tc of the table's own rows (hp:tr children), in document order.
  std::vector<Cell> cells() const;
  // The cell covering (row, col); throws zl::ValueError when none does.
  Cell cell(long long row, long long col) const;
  // Fills the cell at (row, col) with a solid colour such as "#E8EEF4"
  // (a border/fill entry of the header part); marks the section.
  void set_cell_shading(long long row, long long col, std::string_view color) const;
  // The same for a cell of this table given by its handle (no grid look-up);
  // zl::ValueError for a cell of another table.
  void set_cell_shading(const Cell& cell, std::string_view color) const;
  // Records that the table's XML was edited: its section is written again
  // when the document is saved.
  void mark_dirty() const;
  Section section() const;
  friend bool operator==(const Table& a, const Table& b) { return a.el_ == b.el_; }

 private:
  xmlNode* el_ = nullptr;
};

class Section {
 public:
  Section() = default;
  // Part name as the archive member name, e.g. "Contents/section0.xml".
  const std::string& part_name() const;
  xmlNode* root() const;  // the hs:sec element
  xmlDoc* xml_doc() const;
  std::vector<Table> tables() const;          // hs:sec/hp:p/hp:run/hp:tbl and hs:sec/hp:tbl, in order
  std::vector<Paragraph> paragraphs() const;  // top-level hp:p
  void mark_dirty() const;
  bool dirty() const;
  explicit operator bool() const { return rec_ != nullptr; }
  friend bool operator==(const Section& a, const Section& b) { return a.rec_ == b.rec_; }

  struct Rec;  // owned by the Document
  explicit Section(Rec* r) : rec_(r) {}

 private:
  Rec* rec_ = nullptr;
};

// Page set-up distances in HWPUNIT.
struct PageMargins {
  long long left = 0, right = 0, top = 0, bottom = 0, header = 0, footer = 0;
};

// A character style as the composer asks for it.
struct RunStyle {
  bool bold = false;
  double size_pt = 10.0;  // points, may be fractional
  std::string font;       // face name, "" for the document's default face
};

// A paragraph format; unset values keep the paragraph's current format.
struct ParagraphFormat {
  std::optional<std::string> alignment;      // "JUSTIFY", "CENTER", "LEFT", "RIGHT", ...
  std::optional<double> indent_left_mm;
  std::optional<double> spacing_before_pt;
  std::optional<double> spacing_after_pt;
  std::optional<double> line_spacing_percent;
};

// A character shape of the header part (hh:charPr): its height in HWPUNIT
// and its Hangul and Latin width ratios in percent (hh:ratio).
struct CharShape {
  long long height = 1000;
  long long hangul = 100;
  long long latin = 100;
  friend bool operator==(const CharShape&, const CharShape&) = default;
};
// charPr id (decimal text, as written) -> its shape.
using CharShapes = std::map<std::string, CharShape>;

// The character shapes of a header part's text, read as XML (the namespace
// decides, not the prefix): every hh:charPr with an id and an integer
// height, its ratios from its hh:ratio when both are integers, else 100; a
// later shape of an id replaces an earlier one. A text that is no
// well-formed XML gives none, so that every size reads as the default.
CharShapes char_shapes(std::string_view header_xml);

class Document {
 public:
  // Reads the whole file and releases it. zl::OSError when it cannot be
  // read; zl::ValueError when it is no usable HWPX package.
  static Document open(const std::filesystem::path& p);
  static Document from_bytes(std::string bytes);
  // A new blank A4 document with one section holding one empty paragraph.
  static Document create();

  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  // Sections in the order of the package's spine.
  std::vector<Section> sections() const;
  // Top-level tables of all sections, in document order.
  std::vector<Table> tables() const;
  // Top-level paragraphs of all sections, in document order.
  std::vector<Paragraph> paragraphs() const;
  // The header part ("Contents/header.xml") text as it will be saved; empty
  // when the package has none.
  std::string header_xml() const;
  bool has_header() const;
  // char_shapes of the header part as it will be saved (none without one).
  CharShapes char_shapes() const;
  // Entry names of the package, in archive order.
  std::vector<std::string> entry_names() const;
  // The archive as opened: its bytes never change (edits live in the trees),
  // and each section part named by sections() was parsed from its entry here.
  const zip::Reader& package() const;
  // Ends the document: its trees are freed and its archive, as opened, is
  // handed over (for a comparison that needs the bytes but no longer the
  // trees). Every handle into the document is void afterwards.
  static zip::Reader into_package(Document doc);

  // Saves to `p` (written in place). Throws zl::OSError / zl::RuntimeError.
  void save(const std::filesystem::path& p) const;
  void save_to_path(const std::filesystem::path& p) const { save(p); }
  std::string to_bytes() const;

  // ---- building (the composer); all of these mark what they change.
  void set_page_size(long long width, long long height);
  void set_page_margins(const PageMargins& m);
  // Id (decimal text) of a character style with these properties, added to
  // the header part when none matches.
  std::string ensure_run_style(const RunStyle& s);
  // Appends a paragraph with one run at the end of the last section.
  Paragraph add_paragraph(std::string_view text, std::string_view char_pr_id_ref = "0");
  // Applies a paragraph format to paragraphs()[paragraph_index].
  void set_paragraph_format(std::size_t paragraph_index, const ParagraphFormat& f);
  // The same for a paragraph of this document given by its handle, without
  // walking the body to find it (builders that write many paragraphs).
  // zl::ValueError for a paragraph of another document.
  void set_paragraph_format(const Paragraph& p, const ParagraphFormat& f);
  // Appends, in a paragraph of its own at the end of the last section, a
  // rows x cols table of total `width` HWPUNIT divided evenly among the
  // columns; every cell holds one paragraph with one empty run in
  // `char_pr_id_ref`.
  Table add_table(long long rows, long long cols, long long width,
                  std::string_view char_pr_id_ref = "0");

  struct Impl;

 private:
  explicit Document(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zl::hwpx

template <>
struct std::hash<zl::hwpx::Cell> {
  std::size_t operator()(const zl::hwpx::Cell& c) const noexcept {
    return std::hash<const void*>()(c.element());
  }
};
template <>
struct std::hash<zl::hwpx::Table> {
  std::size_t operator()(const zl::hwpx::Table& t) const noexcept {
    return std::hash<const void*>()(t.element());
  }
};
template <>
struct std::hash<zl::hwpx::Paragraph> {
  std::size_t operator()(const zl::hwpx::Paragraph& p) const noexcept {
    return std::hash<const void*>()(p.element());
  }
};
template <>
struct std::hash<zl::hwpx::Run> {
  std::size_t operator()(const zl::hwpx::Run& r) const noexcept {
    return std::hash<const void*>()(r.element());
  }
};
