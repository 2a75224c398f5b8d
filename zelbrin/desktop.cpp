/*
 * Installs the program for the current user and enters it in Claude Desktop's JSON configuration.
 * init has to run first, because it fixes the two globals that the install and the registration
 * read. install_home copies the executable's folder into HOME_DIR and returns the path to
 * register. register_server hands each existing candidate folder to _register_in, which reads the
 * configuration, backs it up, changes it in memory and replaces it in one write, so the entries of
 * other servers are carried over. Failures leave as exceptions, while progress goes to standard
 * output.
 */
#include "zelbrin/desktop.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <set>

#include "lib/base/env.h"
#include "lib/base/errors.h"
#include "lib/base/files.h"
#include "lib/base/json.h"
#include "lib/base/text.h"
#include "zelbrin/osdeps.h"

namespace desktop {

namespace stdfs = std::filesystem;

std::vector<stdfs::path> CANDIDATES;
stdfs::path HOME_DIR;

namespace {

// A copy that failed for some files: the message names each of them.
struct CopyError : zl::OSError {
  CopyError(int code, const std::string& text) : OSError(Verbatim{}, code, text) {}
};

void out_line(const std::string& s) {
  // Flushed after each line, since output into a pipe or a file is block-buffered and progress
  // would otherwise show up late.
  std::fputs((s + "\n").c_str(), stdout);
  std::fflush(stdout);
}

[[noreturn]] void os_fail(const std::error_code& ec, const std::string& what) { throw zl::OSError(ec.value(), what); }

// Copies the folder `src` into `dst` recursively, links followed. A file
// that fails is noted and the walk goes on. `skip` (the destination itself,
// when it lies inside the source) and a folder already on the way down (a
// link back up) are not entered.
void copy_tree(const stdfs::path& src, const stdfs::path& dst, const stdfs::path& skip,
               std::set<stdfs::path>& way, std::vector<std::string>& failures, int& first_code) {
  auto note = [&](const stdfs::path& s, const stdfs::path& d, int code, const std::string& why) {
    // The first failure supplies the code of the final exception; a zero code becomes EIO, so
    // first_code is nonzero once anything has been noted.
    if (!first_code) first_code = code ? code : EIO;
    failures.push_back(s.string() + " → " + d.string() + " (" + why + ")");
  };
  std::error_code ec;
  stdfs::create_directories(dst, ec);
  if (ec) return note(src, dst, ec.value(), ec.message());
  stdfs::directory_iterator it(src, ec), end;
  if (ec) return note(src, dst, ec.value(), ec.message());
  for (; it != end; it.increment(ec)) {
    if (ec) return note(src, dst, ec.value(), ec.message());
    stdfs::path s = it->path(), d = dst / s.filename();
    std::error_code sec;
    auto status = stdfs::status(s, sec);  // follows links
    if (sec) {
      note(s, d, sec.value(), sec.message());
      continue;
    }
    if (stdfs::is_directory(status)) {
      // The tests below compare real paths, so a link and the folder it points to count as the
      // same folder.
      stdfs::path real = stdfs::canonical(s, sec);
      if (sec) {
        note(s, d, sec.value(), sec.message());
        continue;
      }
      if (real == skip || way.count(real)) continue;
      way.insert(real);
      copy_tree(s, d, skip, way, failures, first_code);
      // Off the way again once it is done: a second link to this folder from a sibling is copied
      // too, and only a folder still being walked is refused.
      way.erase(real);
    } else if (stdfs::is_regular_file(status)) {
      try {
        zl::fs::copy_with_times(s, d);
      } catch (const zl::OSError& e) {
        note(s, d, e.code, std::generic_category().message(e.code));
      }
    }
    // Sockets, pipes and devices are not part of a program folder.
  }
}

std::string local_stamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm {};
  ::localtime_r(&now, &tm);
  char buf[32];
  // Local time to the second: at 9:05:07 in the morning the suffix ends in "-090507".
  std::strftime(buf, sizeof buf, ".bak-%Y%m%d-%H%M%S", &tm);
  return buf;
}

}  // namespace

void init() {
  CANDIDATES = osdeps::claude_config_dirs();
  std::string local = zl::env::get("LOCALAPPDATA").value_or("");
  // An empty LOCALAPPDATA counts as unset; otherwise HOME_DIR would become relative to the current
  // folder.
  stdfs::path base = !local.empty() ? stdfs::path(local) : zl::fs::home_dir();
  HOME_DIR = base / "Programs" / "Belvoro-Vastelo";
}

bool _is_program_name(const std::string& file_name) {
  std::string lower = zl::text::ascii_lower(file_name);
  return lower == "vastelo.exe" || lower == "vastelo";
}

std::vector<std::string> missing_parts(const stdfs::path& app_dir) {
  std::vector<std::string> out;
  for (const char* name : {"bridge", "node"}) {
    std::error_code ec;
    if (!stdfs::exists(app_dir / name, ec)) out.push_back(name);
  }
  return out;
}

stdfs::path install_home(const stdfs::path& exe) {
  std::error_code ec;
  stdfs::path abs = stdfs::absolute(exe, ec);
  if (ec) os_fail(ec, "cannot find " + exe.string());
  stdfs::path p = zl::fs::resolve(abs);
  // Under any other file name nothing is copied, and the resolved path is registered where it
  // stands.
  if (!_is_program_name(p.filename().string())) return p;
  stdfs::path src = p.parent_path();
  stdfs::path home = zl::fs::resolve(HOME_DIR);
  if (zl::fs::equal_ci(src, home)) return p;

  stdfs::create_directories(HOME_DIR, ec);
  if (ec) os_fail(ec, "cannot create " + HOME_DIR.string());
  // Starting with the source itself keeps a link back to the program folder from being entered.
  std::set<stdfs::path> way = {src};
  std::vector<std::string> failures;
  int code = 0;
  // canonical needs an existing path, so HOME_DIR has to be created before this call.
  copy_tree(src, HOME_DIR, stdfs::canonical(HOME_DIR, ec), way, failures, code);
  // The walk has copied what it could by now, but an incomplete copy gets no shortcut and no path
  // to register.
  if (!failures.empty())
    throw CopyError(code, "설치 폴더로 복사하지 못한 파일이 있습니다: " + zl::text::join(failures, "; "));

  stdfs::path target = HOME_DIR / p.filename();
  osdeps::make_shortcut(target.string(), SHORTCUT_NAME);
  return target;
}

void register_server(const std::string& command, const std::vector<std::string>& args) {
  std::vector<stdfs::path> found;
  for (const auto& d : CANDIDATES) {
    std::error_code ec;
    if (stdfs::is_directory(d, ec)) found.push_back(d);
  }
  if (found.empty())
    throw zl::Stop(
        "Claude 데스크톱 설정 폴더를 찾지 못했습니다. Claude 데스크톱을 설치하고 한 번 로그인한 뒤 다시 해 주세요.");
  // An exception from one folder leaves the earlier ones registered and the later ones untouched.
  for (const auto& d : found) _register_in(d / CONFIG_FILE, command, args);
  out_line("Claude 데스크톱을 완전히 끄고(트레이 아이콘 → 종료) 다시 켜 주세요.");
}

void _register_in(const stdfs::path& cfg, const std::string& command, const std::vector<std::string>& args) {
  zl::json::Json doc = zl::json::Json::object();
  std::error_code ec;
  if (stdfs::exists(cfg, ec)) {
    std::string text = zl::fs::read_file(cfg);
    if (text.empty()) text = "{}";
    try {
      // A lone UTF-16 half that Claude's own reader takes could not be
      // written back as it stands: such a file is left as it is.
      doc = zl::json::parse(text, zl::json::DEFAULT_MAX_DEPTH, true, false);
    } catch (const zl::ValueError& e) {
      throw zl::ValueError("Claude 데스크톱 설정 파일을 읽지 못했습니다 (" + cfg.string() + "): " + e.what());
    }
    // The backup comes after a successful parse and before the form check below, whose message
    // tells the user that a backup was kept.
    stdfs::path backup = cfg;
    backup += local_stamp();
    zl::fs::copy_with_times(cfg, backup);
    out_line("백업: " + backup.string());
  } else if (ec && ec != std::errc::no_such_file_or_directory) {
    // Without this stop, a file that exists but could not be examined would be taken as absent and
    // replaced by one holding just our entry.
    os_fail(ec, "cannot examine " + cfg.string());
  }

  if (!doc.is_object() || (doc.contains("mcpServers") && !doc["mcpServers"].is_object()))
    throw zl::Stop("Claude 데스크톱 설정 파일 형식이 예상과 달라 건드리지 않았습니다 (백업은 남겼습니다).");
  if (!doc.contains("mcpServers")) doc["mcpServers"] = zl::json::Json::object();
  zl::json::Json& servers = doc["mcpServers"];
  servers.erase(OLD_NAME);
  zl::json::Json entry = zl::json::Json::object();
  entry["command"] = command;
  entry["args"] = zl::json::Json::array();
  for (const auto& a : args) entry["args"].push_back(a);
  // Replaces the whole entry, so extra keys added to it by hand do not survive a new registration.
  servers[NAME] = entry;

  // A configuration kept elsewhere behind a link is updated where it lives;
  // the link stays.
  zl::fs::write_atomic(zl::fs::resolve(cfg), zl::json::dump_indent(doc, 2, "\r\n"));
  out_line("등록 완료: " + cfg.string());
}

}  // namespace desktop
