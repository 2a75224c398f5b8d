/*
 * Prepares the document tools' server and serves it over standard input and output. init() fills
 * the shared globals from the environment and home folder, builds the server object and registers
 * the tools on it; main() then clears old work files and runs it. Each tool call passes through
 * _run, which logs its start and duration and hands the result or exception on unchanged. init()
 * has to finish before main(), which uses the server object without testing it.
 */
#include "zelbrin/mcp_server.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "lib/base/env.h"
#include "lib/base/files.h"
#include "zelbrin/forms.h"
#include "zelbrin/mcp_server/gate.h"
#include "zelbrin/osdeps.h"

namespace mcp_server {

namespace fs = std::filesystem;

fs::path ROOT;
fs::path HOME;
fs::path WORK;
fs::path CACHE;
std::vector<fs::path> READ_ROOTS;
std::set<std::string> EXTS;
std::string BRIDGE;
std::string NODE;
std::unique_ptr<zl::mcp::MCPServer> mcp;
std::optional<zl::rx::Regex> NET_PATH;
std::map<std::string, std::string> TOOL_DOCS;

const char* const SERVER_NAME = "벨보로 누리결";

// Given to the server object as its guidance for the host. It spells out tool names, their order
// and slot kinds, so renaming a tool or slot kind means changing this text as well.
const char* const INSTRUCTIONS =
    "한글(HWP/HWPX) 문서 도구. 양식 채우기: form_search → form_get → form_slots → form_fill → hwp_preview 순서. "
    "form_slots의 자리 번호(S1…)에만 값을 넣고, 사용자가 주지 않은 값은 지어내지 말고 비워 두거나 물어볼 것. "
    "'어두운 난은 신청인이 작성하지 않음' 칸(허가번호·접수일자·처리일자 등)은 채우지 말 것. "
    "sign 자리에는 이름만 (서명·도장은 사용자가 출력해서 직접), 체크에 '(여러 개면 쉼표로)'가 있을 때만 쉼표로 여러 개, "
    "oparen은 그 선택지를 골랐을 때만 괄호 안 내용을 넣는다. "
    "새 문서 쓰기: doc_create에 마크다운(# 제목, ## 항목, - 글머리, | 표 |)을 넘기면 한글 보고서 서식으로 만든다. "
    "기존 문서 읽기: hwp_read. 결과 파일은 작업 폴더에 HWPX로 저장된다 (최종 모양은 한글에서 확인하라고 안내할 것). "
    "form_fill의 also_hwp는 사용자가 HWP 파일을 직접 요청할 때만 켤 것. "
    "PDF·엑셀·사진 등 다른 자료에서 옮긴 값은 채운 뒤 '칸 | 넣은 값 | 출처(자료 이름·쪽)' 표로 사용자에게 보여 주고 "
    "대조를 부탁할 것. 흐리거나 읽기 어려운 숫자는 추측하지 말고 물어볼 것.";

namespace {

std::string env_nonempty(const char* name) {
  return zl::env::get(name).value_or("");
}

// Argument names stand in the order of each function's parameters; arg() adds a default. _tool
// looks the name up with TOOL_DOCS.at(), so a tool without a description there throws
// std::out_of_range at startup.
void register_tools() {
  using zl::mcp::arg;
  _tool("hwp_read", &hwp_read, {"path"});
  _tool("form_search", &form_search, {"law_name", arg("kind", "법령"), arg("only_forms", true)});
  _tool("form_get", &form_get, {"numbers", arg("category", "미분류"), arg("search_id", "")});
  _tool("form_slots", &form_slots, {"path"});
  _tool("form_fill", &form_fill, {"path", "values", "out_name", arg("also_hwp", false)});
  _tool("doc_create", &doc_create, {"markdown", "out_name", arg("style", "보고서")});
  _tool("hwp_preview", &hwp_preview, {"path", arg("page", 1)});
}

}  // namespace

// The order matters: HOME goes into WORK, WORK into CACHE and READ_ROOTS, ROOT into the default
// BRIDGE, and register_tools() needs both mcp and TOOL_DOCS.
void init() {
  ROOT = zl::fs::resolve(osdeps::exe_path().parent_path());
  forms::init();  // loads lawapi too
  HOME = zl::fs::home_dir();
  std::string work = env_nonempty("ZLBR_WORKDIR");
  // An unset and an empty ZLBR_WORKDIR both select the default; with the home folder /home/u that
  // is /home/u/Documents/한글작업.
  WORK = zl::fs::resolve(work.empty() ? HOME / "Documents" / "한글작업" : fs::path(work));
  CACHE = WORK / ".변환";
  READ_ROOTS = {WORK,
                zl::fs::resolve(forms::ROOT),
                zl::fs::resolve(HOME / "Downloads"),
                zl::fs::resolve(HOME / "Desktop"),
                zl::fs::resolve(HOME / "Documents"),
                zl::fs::resolve(HOME / "OneDrive")};
  EXTS = {".hwp", ".hwpx"};
  BRIDGE = env_nonempty("ZLBR_BRIDGE");
  // The entry sets ZLBR_BRIDGE; without it, where the build ships the bridge.
  if (BRIDGE.empty()) BRIDGE = (ROOT / "bridge" / "bridge.mjs").string();
  NODE = env_nonempty("ZLBR_NODE");
  if (NODE.empty()) NODE = "node";
  mcp = std::make_unique<zl::mcp::MCPServer>(SERVER_NAME, INSTRUCTIONS);
  NET_PATH.emplace(osdeps::NET_PATH_PATTERN);
  TOOL_DOCS = {
      {"hwp_read", "HWP/HWPX 문서를 읽어 마크다운(표 포함)으로 돌려준다."},
      {"form_search", "법령 이름(예: 건축법, 식품위생법)으로 관련 정부 서식 목록을 찾는다. kind: 법령/행정규칙/자치법규."},
      {"form_get",
       "form_search 목록 번호로 서식을 받아 서식함에 저장하고 HWPX로 바꾼다. search_id에는 form_search가 준 검색 "
       "번호(Q1 등)를 넣는다. 채울 때 쓸 파일 경로를 돌려준다."},
      {"form_slots",
       "양식의 '쓸 자리' 목록. 각 줄: 자리번호, 종류(in 칸 안/put 빈칸/unit 단위 앞 숫자/check 선택/paren 괄호/date "
       "날짜), 위치."},
      {"form_fill", "form_slots의 자리번호→값으로 양식을 채워 작업 폴더에 저장한다. 원본 서식은 그대로 둔다."},
      {"doc_create",
       "새 한글 문서를 HWPX로 만든다. 마크다운: # 제목, ## 큰 항목, ### 작은 항목, - 글머리(들여쓰기로 □○-· 단계), | "
       "표 |. style: 보고서/깔끔."},
      {"hwp_preview", "문서 한 쪽을 그림으로 보여 준다 (채운 결과 확인용)."},
  };
  register_tools();
}

void main() {
  // What calls killed part-way left (an hour old: no running call's).
  _sweep_work_files();
  mcp->run("stdio");
}

// snprintf stops at the buffer's size, so an enormous value is cut, not written past the end.
// 12.34 gives "12.3".
std::string _elapsed(double seconds) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", seconds);
  return buf;
}

zl::mcp::ToolValue _run(const std::string& name, const std::function<zl::mcp::ToolValue(const zl::mcp::Json&)>& fn,
                        const zl::mcp::Json& args) {
  auto start = std::chrono::steady_clock::now();
  zl::mcp::log_line("[zelbrin] " + name + " start");
  // Shared by both ways out of the call, so a failing tool also gets its end line with the time it
  // took.
  auto end_line = [&] {
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    zl::mcp::log_line("[zelbrin] " + name + " end " + _elapsed(s) + "s");
  };
  try {
    zl::mcp::ToolValue v = fn(args);
    end_line();
    return v;
  } catch (...) {
    end_line();
    // A bare throw passes on the same exception object, so its type and message still reach the
    // library.
    throw;
  }
}

}  // namespace mcp_server
