// Shared inside the HWPX library only.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "lib/hwpx/hwpx.h"
#include "lib/zip/zip.h"

namespace zl::hwpx {

// One parsed XML part of the package. Its xmlDoc's _private points back
// here, so that any node can find its part (and so its document).
struct Section::Rec {
  Document::Impl* doc = nullptr;
  std::string name;  // archive member name
  xml::DocPtr xml;
  bool dirty = false;
};

struct Document::Impl {
  zip::Reader reader;
  std::vector<std::unique_ptr<Section::Rec>> sections;
  std::string header_name;   // "" when the package has no header part
  std::unique_ptr<Section::Rec> header;  // parsed on first edit
  // Building state: next fresh ids, and styles already made.
  long long next_para_id = 0;
  long long next_table_id = 0;
  long long next_z_order = -1;  // -1: not yet counted
  std::map<std::string, std::string> run_styles;   // key -> charPr id
  std::map<std::string, std::string> para_styles;  // key -> paraPr id
  std::map<std::string, std::string> fills;        // key -> borderFill id

  Section::Rec& header_part();  // parses the header on first use; ValueError if none
};

// The part a node belongs to (nullptr for a node outside any document part).
Section::Rec* rec_of(const xmlNode* n);
void mark_node_dirty(const xmlNode* n);

// Attribute as an integer (lenient: surrounding white space, sign); `dflt`
// when absent; zl::ValueError naming `what` when it is no integer.
long long int_attr(const xmlNode* el, const char* name, long long dflt, const char* what);

// Text of one hp:t with its inline marks rendered.
std::string t_text(const xmlNode* t);

}  // namespace zl::hwpx
