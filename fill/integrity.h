// Fill verification and package guard: refuses HWPX archives that are unsafe
// to unpack, compares a filled package with the form it came from (only the
// allowed cells may differ, and only as a fill may change them), and reports
// pages whose content a fill pushed down. Checks that may find several
// faults return a ProblemList of Korean sentences; only an archive that must
// not be unpacked raises (zl::Unsafe). The module keeps no state: calls may
// run in several threads at once.
#pragma once
#include <libxml/tree.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "lib/base/errors.h"
#include "lib/base/json.h"
#include "lib/hwpx/hwpx.h"

namespace zl::rx {
class Regex;
}
namespace zl::zip {
class Reader;
}

namespace integrity {

using zl::Unsafe;
// One Korean sentence per problem, in the order found; empty: the check passed.
using ProblemList = std::vector<std::string>;
// Section part name ("Contents/section0.xml") -> indexes of the cells a fill
// may change. A cell's index is its position among all hp:tc elements of the
// section in document order (an element before its descendants), the cells
// of nested tables included, counted from 0.
using AllowedCells = std::map<std::string, std::set<int>>;

// Archive limits: a value equal to a limit passes.
inline constexpr std::size_t MAX_ENTRIES = 3000;
inline constexpr std::uint64_t MAX_TOTAL = 314572800;  // 300 MiB declared uncompressed
inline constexpr std::uint64_t MAX_RATIO = 200;        // for entries over 1 MiB
inline constexpr std::uint64_t RATIO_FLOOR = 1048576;

// Qualified names in Clark notation: the namespace in braces, then the local name.
inline constexpr std::string_view HP = "{http://www.hancom.co.kr/hwpml/2011/paragraph}";
inline constexpr std::string_view HC = "{http://www.hancom.co.kr/hwpml/2011/core}";
inline constexpr std::string_view LINESEG = "{http://www.hancom.co.kr/hwpml/2011/paragraph}linesegarray";
// Section parts: matched anywhere in an entry name, anchored at its end.
const zl::rx::Regex& SECTION();
// Entries that take part in no comparison (previews, manifest, settings, version).
const zl::rx::Regex& VOLATILE();
// Tags an accepted insertion into a written cell may consist of.
extern const std::set<std::string, std::less<>> INSERT_OK;

// Judges the archive's directory only (names, declared sizes): raises
// zl::Unsafe with one Korean sentence when it must not be unpacked. Reads no
// entry data and leaves the reader as it was.
void check_zip(const zl::zip::Reader& z);

// Compares the filled package out_path with the form orig_path it was made
// from. Both archives pass check_zip first (the form's first; zl::Unsafe ends
// the comparison). Any other failure (unreadable file, no ZIP archive, a
// damaged entry, XML the parser refuses) propagates; neither file is changed.
ProblemList compare(const std::filesystem::path& orig_path, const std::filesystem::path& out_path,
                    const std::optional<AllowedCells>& allowed = std::nullopt);

// What the comparison takes from the form's side of one section part,
// collected from its tree as read: with it the tree need not be kept (or
// copied) while values are written into it.
struct SectionPrint {
  std::optional<std::string> rest;                // _own_print of the part's root
  std::vector<std::optional<std::string>> cells;  // _own_print of each cell, by cell index
  // _own copies of the cells that may be written, as XML text: a tree of
  // each would take as much memory again as the whole form's tree.
  std::map<int, std::string> own;
};
// Collects it from `root`, a section part's root element; `may_change`
// names the cells (elements below `root`) whose _own copies are kept.
// `root` is only read.
SectionPrint collect(const xmlNode* root, const std::unordered_set<const xmlNode*>& may_change);

// A package already in memory: its archive, and any of its section parts
// already parsed from that very archive and unchanged since (entry name ->
// tree), read in place of parsing the part again. On the form's side a part
// may instead be given by what `collect` took from its tree as read (then
// the part is parsed again only when a form of it is needed that was not
// collected). The comparison only reads all these; they must outlive it.
struct Package {
  const zl::zip::Reader& zip;
  std::map<std::string, const xmlDoc*, std::less<>> parsed;
  std::map<std::string, const SectionPrint*, std::less<>> collected;  // read on the form's side only
  // Of parts given parsed: every hp:tc below the root in document order, when
  // the caller walked the tree for them already (a walk of a large tree is
  // costly on its own, through the memory system).
  std::map<std::string, const std::vector<xmlNode*>*, std::less<>> cells;
};
// The same comparison on packages in memory, with the same lines and the same
// failures as on their files.
ProblemList compare(const Package& orig, const Package& out,
                    const std::optional<AllowedCells>& allowed = std::nullopt);

// One line of the page push check; `pushed` marks a page whose content moved
// down within the page ("<n>쪽 밀림: ..."), the only kind a caller may forgive.
// Callers tell the kinds apart by this flag, never by the text.
struct PageLine {
  std::string text;
  bool pushed = false;
};

// Page push check over two page-measure lists as the bridge delivers them:
// each a JSON array of objects with "bottom" and "height" in pixels, first
// page first, or null when no measure was made. A value counts as missing
// when its key is absent, null, zero, or not a number; a page that is not an
// object has no values. Never raises.
ProblemList overflow(const zl::json::Json& orig_bottoms, const zl::json::Json& out_bottoms,
                     double margin_px = 40, double grow_px = 3);
// The same lines with their kinds.
std::vector<PageLine> overflow_lines(const zl::json::Json& orig_bottoms, const zl::json::Json& out_bottoms,
                                     double margin_px = 40, double grow_px = 3);

}  // namespace integrity
