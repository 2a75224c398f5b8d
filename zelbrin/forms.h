// The forms library: downloaded forms under ROOT/<category>/<law>/ and the
// catalog ROOT/catalog.json that records each of them, plus the grouping of
// search rows by their law.
#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/base/json.h"
#include "zelbrin/lawapi.h"

namespace forms {

using zl::json::Json;

// The forms folder (ZLBR_FORMS_DIR when set and not empty, else "서식함"
// beside the package folder) and its catalog; fixed by init(), used as
// given (not resolved, not created).
extern std::filesystem::path ROOT;
extern std::filesystem::path CATALOG;
void init();

// Rows of the search, each list sorted by kind word and zero-filled number;
// laws in the order they first appear.
std::vector<std::pair<std::string, std::vector<Json>>> group_by_law(
    const std::vector<Json>& items, const std::string& kind = "법령");

// Downloads every row's file into the library, records it in the catalog and
// returns one FormRecord (or the no-file notice) per row.
std::vector<Json> fetch(const std::vector<Json>& rows, const std::string& category,
                        const std::string& kind = "법령");

// One path component made of any text: no control or reserved characters, no
// runs of white space, no leading or trailing blanks and full stops, no "..",
// never a Windows device name, at most `limit` characters, never empty.
std::string safe_name(std::string_view s, std::size_t limit = 60);

Json load_catalog();
void save_catalog(const Json& cat);

// Resolved `path`, or zl::ValueError when it lies outside ROOT.
std::filesystem::path _inside_root(const std::filesystem::path& path);
// "hwp", "hwpx", "pdf" or "bin" by the first bytes.
std::string _kind_of(std::string_view head);
// The shown form number: kind word, number, and "의" with the branch.
std::string _number_text(const Json& row);

}  // namespace forms
