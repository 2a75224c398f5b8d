/*
 * Downloads form files into a folder tree under ROOT and records them in a JSON catalog there.
 * init fixes ROOT and CATALOG and has to run before the functions that use them. fetch turns each
 * row into a cleaned path, downloads to a temporary name, picks the extension from the content and
 * renames the file into place. The catalog is read once up front, then read again, merged and
 * replaced at the end; catalog_mu is held for those two steps and not during the downloads.
 * group_by_law arranges the same kind of rows by law without touching the disk.
 */
#include "zelbrin/forms.h"


#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "lib/base/env.h"
#include "lib/base/errors.h"
#include "lib/base/files.h"
#include "lib/base/regex.h"
#include "lib/base/text.h"
#include "zelbrin/osdeps.h"

namespace forms {

std::filesystem::path ROOT;
std::filesystem::path CATALOG;

namespace {

namespace stdfs = std::filesystem;

// Overlapping downloads share the catalog: each one's entries are merged in
// under this lock, from re-reading the catalog to replacing it.
std::mutex catalog_mu;

// The text form of a row value: a text as it is, null as absent, any other
// value as its JSON text.
std::string text_of(const Json& row, const std::string& key, const std::string& absent = "") {
  auto it = row.find(key);
  // A missing key and a null both give `absent`; an empty text is a value and comes back empty.
  if (it == row.end() || it->is_null()) return absent;
  if (it->is_string()) return it->get<std::string>();
  return it->dump();
}

Json value_or_empty(const Json& row, const std::string& key) {
  auto it = row.find(key);
  // Unlike text_of this keeps the JSON type, so a number stays a number and a null stays null in
  // the catalog.
  return it == row.end() ? Json("") : *it;
}

// Python's str.zfill: zeros after a leading sign, up to `width` characters.
std::string zfill(const std::string& s, std::size_t width) {
  // Width counts characters, not bytes: "300" at width 6 gives "000300", and "-5" gives "-00005".
  std::size_t len = zl::text::length(s);
  if (len >= width) return s;
  std::string zeros(width - len, '0');
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) return s.substr(0, 1) + zeros + s.substr(1);
  return zeros + s;
}

bool is_device_name(const std::u32string& name) {
  // Only the part before the first dot decides, without its trailing spaces, so "con .txt" is
  // caught as CON.
  std::u32string stem = name.substr(0, name.find(U'.'));
  while (!stem.empty() && stem.back() == U' ') stem.pop_back();
  std::u32string up;
  for (char32_t c : stem) up += (c >= U'a' && c <= U'z') ? c - 32 : c;
  static const std::u32string FIXED[] = {U"CON", U"PRN", U"AUX", U"NUL", U"CONIN$", U"CONOUT$"};
  for (const auto& f : FIXED)
    if (up == f) return true;
  if (up.size() == 4 && (up.compare(0, 3, U"COM") == 0 || up.compare(0, 3, U"LPT") == 0)) {
    char32_t d = up[3];
    // The superscript digits one, two and three count as port digits, as Windows reserves those
    // names too.
    return (d >= U'1' && d <= U'9') || d == U'\u00B9' || d == U'\u00B2' || d == U'\u00B3';
  }
  return false;
}

std::u32string strip_blank_dot(const std::u32string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && (s[a] == U' ' || s[a] == U'.')) ++a;
  while (b > a && (s[b - 1] == U' ' || s[b - 1] == U'.')) --b;
  return s.substr(a, b - a);
}

std::string today() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

}  // namespace

void init() {
  lawapi::init();
  std::string v = zl::env::get("ZLBR_FORMS_DIR").value_or("");
  // Else "서식함" in the folder that holds the program.
  ROOT = !v.empty() ? stdfs::path(v) : osdeps::exe_path().parent_path() / "서식함";
  // CATALOG is derived from ROOT, so the two have to change together.
  CATALOG = ROOT / "catalog.json";
}

std::string safe_name(std::string_view s, std::size_t limit) {
  std::u32string in = zl::text::to_u32(s);
  for (char32_t& c : in)
    if (c <= 0x1F || std::u32string_view(U"\\/:*?\"<>|").find(c) != std::u32string_view::npos)
      c = U' ';
  std::u32string spaced;
  bool in_run = false;
  // Runs of white space shrink to one space, including the spaces that just replaced forbidden
  // characters: "a / b" becomes "a b".
  for (char32_t c : in) {
    bool space = zl::text::is_space(c);
    if (!space) spaced += c;
    else if (!in_run) spaced += U' ';
    in_run = space;
  }
  spaced = strip_blank_dot(spaced);
  std::u32string dotted;
  for (std::size_t i = 0; i < spaced.size(); ++i) {
    // Each pair of dots becomes one middle dot, so no ".." is left in the name: "a..b" gives "a·b"
    // and "a...b" gives "a·.b".
    if (spaced[i] == U'.' && i + 1 < spaced.size() && spaced[i + 1] == U'.') {
      dotted += U'\u00B7';
      ++i;
    } else {
      dotted += spaced[i];
    }
  }
  // Stripped a second time because the cut at `limit` characters can leave a space or a dot at the
  // end, which Windows drops from file names.
  std::u32string out = strip_blank_dot(dotted.substr(0, limit));
  if (out.empty()) return "이름없음";
  if (is_device_name(out)) {
    // Windows reserves these names with any extension; a leading "_" keeps
    // the name readable and can never be cut back into a device name.
    out = strip_blank_dot((U"_" + out).substr(0, std::max<std::size_t>(limit, 1)));
    if (out.empty() || out[0] != U'_') out = U"_" + out;
  }
  return zl::text::to_utf8(out);
}

stdfs::path _inside_root(const stdfs::path& path) {
  stdfs::path p = zl::fs::resolve(path);
  // Both sides are resolved before the comparison, so links and ".." are judged by where they
  // lead, and a ROOT that is itself a link still matches.
  stdfs::path root = zl::fs::resolve(ROOT);
  if (!zl::fs::is_inside(p, root)) throw zl::ValueError("서식함 밖으로 저장하려는 경로");
  return p;
}

std::string _kind_of(std::string_view head) {
  // The content's first bytes decide, not the link; a head too short for a signature matches none
  // and ends as "bin".
  if (head.substr(0, 4) == std::string_view("\xD0\xCF\x11\xE0", 4)) return "hwp";
  if (head.substr(0, 2) == "PK") return "hwpx";
  if (head.substr(0, 4) == "%PDF") return "pdf";
  return "bin";
}

std::string _number_text(const Json& row) {
  std::string no = text_of(row, "별표번호");
  if (no.empty()) no = "0";
  // Six digits split into four for the number and two for the branch: "000102" gives 1 and 2, so
  // the text ends in "1의2", while "000300" has branch 0 and ends in plain "3". An absent number is
  // read as 0.
  std::string s = zfill(no, 6);
  auto main = zl::text::parse_int(zl::text::cut(s, 4));
  auto branch = zl::text::parse_int(zl::text::slice(s, 4));
  if (!main || !branch) throw zl::ValueError("별표번호를 읽지 못했습니다: " + zl::text::cut(no, 40));
  std::string out = text_of(row, "별표종류") + std::to_string(*main);
  if (*branch != 0) out += "의" + std::to_string(*branch);
  return out;
}

Json load_catalog() {
  std::error_code ec;
  // Before the first save there is no file yet, and an empty list of forms stands in for it.
  if (!stdfs::exists(CATALOG, ec)) return Json::object({{"forms", Json::object()}});
  return zl::json::parse(zl::fs::read_file(CATALOG));
}

void save_catalog(const Json& cat) {
  std::error_code ec;
  stdfs::create_directories(ROOT, ec);
  if (ec) throw zl::OSError(ec.value(), "서식함 폴더를 만들지 못했습니다");
  zl::fs::write_atomic(CATALOG, zl::json::dump_indent(cat, 1, zl::fs::NEWLINE));
}

std::vector<std::pair<std::string, std::vector<Json>>> group_by_law(
    const std::vector<Json>& items, const std::string& kind) {
  const std::string& field = lawapi::target_of(kind).law_field;
  std::vector<std::pair<std::string, std::vector<Json>>> groups;
  for (const auto& row : items) {
    std::string law = text_of(row, field, "(이름 없음)");
    // A linear search keeps the laws in the order of their first row, which a map sorted by name
    // would lose.
    auto it = std::find_if(groups.begin(), groups.end(),
                           [&](const auto& g) { return g.first == law; });
    if (it == groups.end()) {
      groups.emplace_back(law, std::vector<Json>{});
      // emplace_back may have moved the vector's storage, so the iterator is taken anew.
      it = groups.end() - 1;
    }
    it->second.push_back(row);
  }
  for (auto& [law, rows] : groups) {
    std::stable_sort(rows.begin(), rows.end(), [](const Json& a, const Json& b) {
      auto key = [](const Json& r) {
        // Padding makes the text comparison follow the numbers: "000200" sorts before "001000".
        // Rows with equal keys keep their incoming order.
        return std::make_pair(text_of(r, "별표종류"), zfill(text_of(r, "별표번호"), 6));
      };
      return key(a) < key(b);
    });
  }
  return groups;
}

std::vector<Json> fetch(const std::vector<Json>& rows, const std::string& category,
                        const std::string& kind) {
  static const zl::rx::Regex NOT_DIGIT(R"(\D)");
  const std::string& law_key = lawapi::target_of(kind).law_field;
  {
    // An unreadable catalog fails the call before anything is downloaded.
    std::lock_guard<std::mutex> lock(catalog_mu);
    load_catalog();
  }
  // Entries are collected here and reach the catalog only after the loop has gone through every
  // row.
  std::vector<std::pair<std::string, Json>> entries;
  std::vector<Json> result;
  for (const auto& row : rows) {
    std::string law = text_of(row, law_key);
    // Each part is cleaned on its own, so a slash in a category or law name cannot add a folder
    // level; the check runs before anything is created.
    stdfs::path folder = _inside_root(ROOT / safe_name(category) / safe_name(law));
    std::error_code ec;
    stdfs::create_directories(folder, ec);
    if (ec) throw zl::OSError(ec.value(), "서식함 폴더를 만들지 못했습니다");

    std::string number = _number_text(row);
    std::string serial = text_of(row, "별표일련번호");
    // Digits only, at most 12, and added after safe_name so that its length limit cannot cut them
    // off. They keep forms with the same number and title apart.
    std::string suffix = zl::text::cut(NOT_DIGIT.sub("", serial), 12);
    std::string name = safe_name(number + "_" + text_of(row, "별표명"));
    if (!suffix.empty()) name += "_" + suffix;
    stdfs::path base = _inside_root(folder / name);

    std::string link = text_of(row, "별표서식파일링크");
    // The PDF link is used only when the row has no link to the form file itself.
    if (link.empty()) link = text_of(row, "별표서식PDF파일링크");
    if (link.empty()) {
      auto it = row.find("별표명");
      // Such a row still gets a result, so the caller sees one per row in the same order, but it
      // gets no catalog entry.
      result.push_back(Json::object(
          {{"이름", it == row.end() ? Json(nullptr) : *it}, {"상태", "파일 없음"}}));
      continue;
    }

    // Overlapping downloads of the same form each write a file of their own.
    stdfs::path tmp = base;
    tmp += "." + zl::fs::uuid4_hex().substr(0, 12) + ".download";
    stdfs::path file = base;
    std::string type;
    try {
      type = _kind_of(lawapi::download(link, tmp));
      file += "." + type;
      // The temporary file lies in the target folder, so this is a plain rename; an earlier
      // download with the same name and type is replaced.
      stdfs::rename(tmp, file);
    } catch (const stdfs::filesystem_error& e) {
      stdfs::remove(tmp, ec);
      throw zl::OSError(e.code().value(), "받은 서식 파일을 제자리로 옮기지 못했습니다");
    } catch (...) {
      // The overload with an error code does not throw on a failed removal, so the original
      // exception is the one passed on.
      stdfs::remove(tmp, ec);
      throw;
    }

    // `file` comes from a resolved path, so ROOT has to be resolved as well; with a link in ROOT
    // the relative path would otherwise climb out through "..".
    std::string rel = file.lexically_relative(zl::fs::resolve(ROOT)).string();
    Json rec = Json::object();
    rec["카테고리"] = category;
    rec["구분"] = kind;
    rec["법령명"] = value_or_empty(row, law_key);
    rec["소관부처"] = value_or_empty(row, "소관부처명");
    rec["별표종류"] = value_or_empty(row, "별표종류");
    rec["번호"] = number;
    rec["서식명"] = value_or_empty(row, "별표명");
    rec["공포일자"] = value_or_empty(row, "공포일자");
    rec["별표일련번호"] = value_or_empty(row, "별표일련번호");
    rec["원본"] = rel;
    rec["원본형식"] = type;
    rec["출처"] = lawapi::BASE + link;
    rec["받은날"] = today();
    // This key is present only when the download already has that format; readers have to expect
    // it to be missing.
    if (type == "hwpx") rec["hwpx"] = rel;
    // Fetching the same serial number again replaces its entry instead of adding another; without
    // a serial number the file path serves as the key.
    entries.emplace_back(kind + ":" + (serial.empty() ? file.string() : serial), rec);
    result.push_back(std::move(rec));
  }

  std::lock_guard<std::mutex> lock(catalog_mu);
  // Read again under the lock, because another download may have saved its entries since the check
  // at the start.
  Json cat = load_catalog();
  if (!entries.empty()) {
    auto forms = cat.is_object() ? cat.find("forms") : cat.end();
    if (!cat.is_object() || forms == cat.end() || !forms->is_object())
      throw zl::ValueError("서식함 목록(catalog.json)에 서식 목록(forms)이 없어 기록하지 못했습니다.");
    for (auto& [key, rec] : entries) (*forms)[key] = rec;
  }
  // Saved even when no row had a file, so the folder and the catalog exist after any call that
  // gets this far.
  save_catalog(cat);
  return result;
}

}  // namespace forms
