/*
 * Turns runs and paragraphs into lists of text pieces and writes through those pieces, leaving the
 * elements around them in place. Simple edits walk the pieces of a run directly. Edits by position
 * first build a layout, which ties byte ranges of the joined text to pieces, then look up the
 * piece holding a range and rewrite part of it. A layout is a snapshot: its offsets are not
 * updated by writes, so several edits on one layout must run from the last range to the first.
 */
#include "fill/cellmap/runs.h"

#include "lib/base/text.h"

namespace cellmap {

namespace hx = zl::hwpx;
namespace xml = zl::hwpx::xml;

std::string Piece::get() const {
  auto v = tail ? xml::tail(el) : xml::text(el);
  return v ? *v : std::string();
}

void Piece::set(std::string_view s) const {
  if (tail)
    xml::set_tail(el, s);
  else
    xml::set_text(el, s);
}

// The order is an hp:t's own text, then the tail of each child: "a", tab, "b" gives the pieces "a"
// and "b". Text inside a child is not a piece.
std::vector<Piece> _segs(const hx::Run& run) {
  std::vector<Piece> out;
  for (xmlNode* t : xml::children(run.element(), hx::HP_NS, "t")) {
    out.push_back({t, false});
    for (xmlNode* c : xml::children(t)) out.push_back({c, true});
  }
  return out;
}

bool _sub_in_run(const hx::Run& run, const PieceFn& fn) {
  for (const Piece& p : _segs(run)) {
    const std::string s = p.get();
    std::optional<std::string> r = fn(s);
    // Returning the same text counts as no change, so the search goes on to the next piece.
    if (r && *r != s) {
      p.set(*r);
      return true;
    }
  }
  return false;
}

void _append_to_run(const hx::Run& run, std::string_view text) {
  const std::vector<Piece> segs = _segs(run);
  if (segs.empty()) {
    run.set_text(text);
    return;
  }
  const Piece& last = segs.back();
  last.set(last.get() + std::string(text));
}

void _set_first_run(const hx::Paragraph& p, std::string_view text) {
  const std::vector<hx::Run> runs = p.runs();
  if (runs.empty()) {
    p.add_run(text);
    return;
  }
  bool first = true;
  for (const hx::Run& r : runs) {
    const std::vector<Piece> segs = _segs(r);
    // `segs` was read before the hp:t is made, so the loop below does not empty the new text.
    // Later runs without pieces are left alone.
    if (segs.empty() && first) {
      r.set_text(text);
      first = false;
    }
    for (const Piece& s : segs) {
      s.set(first ? text : std::string_view());
      first = false;
    }
  }
}

void _append_para_after(xmlNode* src, std::string_view text) {
  // The copy lands directly after `src`, so a caller adding several paragraphs must insert the
  // last one first.
  xmlNode* copy = xml::insert_copy_after(src, src);
  xml::remove_children(copy, hx::HP_NS, "linesegarray");
  for (const char* flag : {"pageBreak", "columnBreak"})
    if (xml::has_attr(copy, flag)) xml::set_attr(copy, flag, "0");
  const std::vector<xmlNode*> runs = xml::children(copy, hx::HP_NS, "run");
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (i == 0) {
      // Only the children go; the run element keeps its attributes and with them its format.
      xml::remove_children(runs[i]);
      xmlNode* t = xml::append(runs[i], xml::new_element(runs[i], hx::HP_NS, "t"));
      xml::set_text(t, text);
    } else {
      xml::remove(runs[i]);
    }
  }
}

namespace {

// The characters an inline element inside hp:t stands for in the library's
// paragraph text.
std::string render_inline(const xmlNode* c) {
  if (xml::is_hp(c, "tab")) return "\t";
  if (xml::is_hp(c, "lineBreak")) return "\n";
  if (xml::is_hp(c, "nbSpace")) return "\u00a0";
  if (xml::is_hp(c, "fwSpace")) return "\u3000";
  if (xml::is_hp(c, "hyphen")) return "\u00ad";
  // Other elements give their inner text. If this differs from the library's rendering, the layout
  // comes out as not exact.
  return xml::inner_text(c);
}

// Appends the run's pieces to `l` in the order the library renders the run.
void place_run(const hx::Run& run, Layout& l) {
  for (xmlNode* c : xml::children(run.element())) {
    if (xml::is_hp(c, "t")) {
      const Piece own{c, false};
      const std::string s = own.get();
      l.pieces.push_back({own, l.text.size(), l.text.size() + s.size()});
      l.text += s;
      for (xmlNode* k : xml::children(c)) {
        // These characters belong to no piece. For "a", tab, "bc" the text is "a\tbc" with pieces
        // [0,1) and [2,4), so a range over the tab has no holder.
        l.text += render_inline(k);
        const Piece tl{k, true};
        const std::string ts = tl.get();
        l.pieces.push_back({tl, l.text.size(), l.text.size() + ts.size()});
        l.text += ts;
      }
    } else if (xml::is_hp(c, "tab")) {
      l.text += "\t";
    }
  }
}

void place_paragraph(const hx::Paragraph& p, Layout& l) {
  for (const hx::Run& r : p.runs()) place_run(r, l);
}

}  // namespace

Layout layout_of(const hx::Paragraph& p) {
  Layout l;
  place_paragraph(p, l);
  const std::string lib = p.text();
  // Without pieces, `holder` finds nothing and `replace_in_piece` writes nothing, so a mismatch
  // cannot lead to an edit at a wrong offset.
  if (l.text != lib) return Layout{lib, {}, false};
  return l;
}

Layout layout_of(const hx::Cell& c) {
  Layout l;
  std::string lib;
  bool first = true;
  for (const hx::Paragraph& p : c.paragraphs()) {
    if (!first) {
      // The line feed lies in no piece, so no single piece can hold a range that crosses
      // paragraphs.
      l.text += "\n";
      lib += "\n";
    }
    first = false;
    place_paragraph(p, l);
    lib += p.text();
  }
  if (l.text != lib) return Layout{lib, {}, false};
  return l;
}

const Placed* holder(const Layout& l, std::size_t b, std::size_t e) {
  // Empty pieces are passed over.
  for (const Placed& p : l.pieces)
    if (p.begin <= b && e <= p.end && p.begin < p.end) return &p;
  return nullptr;
}

bool replace_in_piece(const Layout& l, std::size_t b, std::size_t e, std::string_view repl) {
  const Placed* h = holder(l, b, e);
  if (!h) return false;
  std::string s = h->piece.get();
  // Layout offsets become offsets in the piece: for a piece at [2,6) and the range [3,5), two
  // bytes are replaced from byte 1.
  s.replace(b - h->begin, e - b, repl);
  h->piece.set(s);
  return true;
}

}  // namespace cellmap
