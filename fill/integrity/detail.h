// The pieces of the package comparison and of the written-cell check, for
// the module's own files and its tests.
#pragma once
#include <libxml/tree.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fill/integrity.h"
#include "lib/hwpx/hwpx.h"

namespace integrity {

// Clark notation of an element's or attribute's name: "{ns}local", or the
// bare local name without a namespace.
std::string clark(const xmlNode* n);

// Nodes taken out of a tree during one edit: unlinked at once, freed only
// when the edit is over, so that no list of nodes collected before the edit
// ever points at freed memory (a node may sit below another one taken out).
class Removed {
 public:
  Removed() = default;
  Removed(const Removed&) = delete;
  Removed& operator=(const Removed&) = delete;
  ~Removed();
  // Unlinks `n` together with the text that directly follows it (up to the
  // next node that is not text).
  void take_with_tail(xmlNode* n);

 private:
  std::vector<xmlNode*> nodes_;
};

// Canonical form of a definition part: parsed, empty fill brushes (a single
// childless hc:winBrush with faceColor "none") and line-layout records
// removed.
std::string _canon(std::string_view data);
// A copy of `el` in a document of its own (its root), holding only its own
// content: the cells below it keep their attributes but lose their children,
// and line-layout records are gone. `el` is not changed.
zl::hwpx::xml::DocPtr _own(const xmlNode* el);
// The structural test: true when the _own copies of a and b are certainly
// equal (the same nodes with the same names, namespaces, declarations,
// attributes in the same order and the same characters). False may still
// mean equal canonical forms (attribute order, CDATA for text), which the
// caller then compares. A node of another kind than element, text, CDATA,
// comment or processing instruction, or an attribute value that is not
// plain text, is never judged equal.
bool _same_own(const xmlNode* a, const xmlNode* b);
// The own content of `el` as _own keeps it (the cell `el` itself is never
// emptied), written out so that the prints of a and b are equal exactly
// when _same_own(a, b); nullopt when _same_own would judge `el` equal to
// nothing. Lets the test run against a tree no longer at hand.
std::optional<std::string> _own_print(const xmlNode* el);
// Removes every line-layout record below `el`, in place; returns `el`.
xmlNode* _strip(xmlNode* el);

// Written-cell check of one allowed cell: `a` from the form, `b` from the
// filled file, both _own copies. Lines name `name` and `idx`.
ProblemList _cell_ok(const xmlNode* a, const xmlNode* b, const std::string& name, int idx);
// True when the flat text of `a` (the text of every hp:t, white space and
// "√" dropped, "■" read as "□", paragraphs kept apart) is a subsequence of
// that of `b`; the four digits of a year printed in a blank date paragraph
// of `a` (the year the date writer replaces) may be any four digits.
bool _keeps_original_text(const xmlNode* a, const xmlNode* b);

struct SigEntry {
  std::string tag;
  std::vector<std::pair<std::string, std::string>> attrs;  // sorted by name
  int depth = 0;
  auto operator<=>(const SigEntry&) const = default;
};
// The entries of `el` and its descendant elements in document order, `el`
// itself at `depth`; appended to `out`, which is returned.
std::vector<SigEntry>& _sig(const xmlNode* el, int depth, std::vector<SigEntry>& out);
std::vector<SigEntry> _sig(const xmlNode* el);

}  // namespace integrity
