/*
 * Chooses, checks and remembers the folder the program works in. init() must come first, as it
 * fills CONFIG and DEFAULT_WORK, which the other functions read. Saved, default and newly set
 * folders all go through check_folder, which also creates the folder. work_dir falls back to the
 * default when the saved choice is missing or refused, while set_work_dir lets the refusal reach
 * its caller. pick_folder only returns the dialog's text, neither checked nor saved.
 */
#include "zelbrin/settings.h"

#include <system_error>

#include "lib/base/errors.h"
#include "lib/base/files.h"
#include "lib/base/json.h"
#include "lib/base/process.h"
#include "lib/base/text.h"
#include "zelbrin/osdeps.h"

namespace settings {

namespace fs = std::filesystem;

fs::path CONFIG;
fs::path DEFAULT_WORK;

namespace {
const char* const MSG_NETWORK = "네트워크 폴더(\\서버\\…)는 쓸 수 없습니다. 이 PC의 폴더를 지정해 주세요.";
const char* const MSG_FULL_PATH = "전체 경로로 지정해 주세요 (예: D:\\인허가\\한글작업).";
const char* const MSG_DRIVE_ROOT = "드라이브 맨 위(예: C:\\)는 쓸 수 없습니다. 그 안의 폴더를 지정해 주세요.";
const char* const MSG_BLOCKED = "Windows·프로그램 폴더 안은 쓸 수 없습니다: ";
const char* const MSG_WRITE = "그 폴더에 파일을 쓸 수 없습니다 (권한 또는 경로 확인).";

// A leading ~ component stands for the home folder.
fs::path expand_home(const std::string& text) {
  if (text == "~") return zl::fs::home_dir();
  // Only "~" and "~/..." are expanded. "~name" stays a relative path, which check_folder then
  // refuses.
  if (zl::text::starts_with(text, "~/")) return zl::fs::home_dir() / text.substr(2);
  return fs::path(text);
}

void create_and_probe(const fs::path& folder) {
  try {
    fs::create_directories(folder);
    // The random name keeps the probe from overwriting a file already in the folder. Writing it
    // shows what creating the folder cannot: an existing folder passes create_directories even
    // when it is read-only.
    fs::path probe = folder / (".zlbr_" + zl::fs::uuid4_hex());
    zl::fs::write_file(probe, "");
    fs::remove(probe);
  } catch (const zl::OSError&) {
    throw zl::ValueError(MSG_WRITE);
  } catch (const fs::filesystem_error&) {
    throw zl::ValueError(MSG_WRITE);
  }
}
}  // namespace

void init() {
  CONFIG = osdeps::app_data_dir() / "config.json";
  DEFAULT_WORK = zl::fs::home_dir() / "Documents" / "한글작업";
}

std::vector<fs::path> _blocked() { return osdeps::blocked_dirs(); }

fs::path check_folder(std::string_view path) {
  // Blanks first, then quotes: blanks inside the quotes stay.
  std::string text = zl::text::strip(zl::text::strip(path), "\"");
  // Linux names may hold bytes that are not UTF-8; the test only looks at
  // the leading ASCII characters.
  if (osdeps::is_network_path(zl::text::decode_replace(text))) throw zl::ValueError(MSG_NETWORK);
  if (zl::text::has_nul(text)) throw zl::ValueError(MSG_WRITE);
  fs::path p = expand_home(text);
  if (!p.is_absolute()) throw zl::ValueError(MSG_FULL_PATH);
  // The comparisons below need the resolved path: a link or ".." could otherwise lead into a
  // blocked folder under a harmless-looking name. Creation comes after them, so a refused path
  // leaves no new folder behind.
  fs::path resolved = zl::fs::resolve(p);
  if (resolved == resolved.root_path()) throw zl::ValueError(MSG_DRIVE_ROOT);
  for (const fs::path& blocked : _blocked())
    if (zl::fs::is_inside(resolved, blocked)) throw zl::ValueError(MSG_BLOCKED + blocked.string());
  create_and_probe(resolved);
  return resolved;
}

fs::path _default() {
  try {
    return check_folder(DEFAULT_WORK.string());
  } catch (const zl::ValueError& e) {
    // Rethrown as the same type with the reason inside, so the user learns that the default folder
    // failed and not one they chose.
    throw zl::ValueError(std::string("기본 작업 폴더를 쓸 수 없습니다 (") + e.what() +
                         "). 설치 창에서 다른 폴더를 골라 주세요.");
  }
}

fs::path work_dir() {
  std::string saved;
  try {
    zl::json::Json j = zl::json::parse(zl::fs::read_file(CONFIG));
    if (j.is_object()) {
      auto it = j.find("work_dir");
      if (it != j.end() && it->is_string()) saved = it->get<std::string>();
    }
  } catch (const std::exception&) {
    return _default();  // missing, unreadable, not UTF-8, not JSON
  }
  if (saved.empty()) return _default();
  try {
    // The saved folder is checked again at each call, since it may have become unwritable or
    // blocked since it was stored.
    return check_folder(saved);
  } catch (const zl::ValueError&) {
    return _default();
  }
}

fs::path set_work_dir(std::string_view path) {
  // Checked before CONFIG is touched, so a refused folder leaves the earlier setting in place.
  fs::path folder = check_folder(path);
  std::error_code ec;
  fs::create_directories(CONFIG.parent_path(), ec);
  if (ec) throw zl::OSError(ec.value(), "cannot create " + CONFIG.parent_path().string());
  zl::json::Json j = zl::json::Json::object();
  if (fs::exists(CONFIG, ec)) {
    // Read outside the try block: a file that exists but cannot be read raises an error and is not
    // overwritten. Text that is not JSON is replaced by a new object.
    std::string bytes = zl::fs::read_file(CONFIG);
    try {
      j = zl::json::parse(bytes);
    } catch (const zl::ValueError&) {
      j = zl::json::Json::object();
    }
  }
  if (!j.is_object()) j = zl::json::Json::object();
  // Only this key changes; other settings in a valid object are written back with it.
  j["work_dir"] = folder.string();
  zl::fs::write_file(CONFIG, zl::json::dump_indent(j, 2, "\r\n"));
  return folder;
}

std::optional<std::string> pick_folder() {
  zl::proc::Result r = zl::proc::run(osdeps::pick_folder_cmd());  // the user may take their time
  std::string chosen = zl::text::strip(zl::text::decode_replace(r.out));
  // The script prints nothing unless the dialog ends with OK, so empty output means no choice was
  // made.
  if (chosen.empty()) return std::nullopt;
  return chosen;
}

}  // namespace settings
