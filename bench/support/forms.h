// Forms made for benchmarks: `tables` tables of 27 rows, each row a label
// cell and a blank cell beside it (27 slots a table, so 40 tables give 1,080
// slots), on the skeleton document of the fixtures; and the values filling
// every slot of such a form; one form_fill timed as the server runs it.
#pragma once
#include <sys/resource.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>

#include "fill/cellmap.h"
#include "lib/base/json.h"
#include "lib/hwpx/hwpx.h"
#include "lib/mcp/mcp.h"
#include "zelbrin/mcp_server.h"
#include "tests/support/form.h"

namespace zlbench {

inline constexpr int ROWS_PER_TABLE = 27;

inline std::string form_with_tables(int tables) {
  static const char* const LABELS[] = {"성명", "주민등록번호", "주소", "전화번호", "직업", "소속", "직위", "생년월일", "전자우편"};
  auto para = [](const std::string& text) {
    return R"(<hp:p id="0" paraPrIDRef="0" styleIDRef="0" pageBreak="0" columnBreak="0" merged="0"><hp:run charPrIDRef="0">)" +
           (text.empty() ? std::string() : "<hp:t>" + text + "</hp:t>") + "</hp:run></hp:p>";
  };
  std::string body;
  for (int t = 0; t < tables; ++t) {
    body += R"(<hp:p id="0" paraPrIDRef="0" styleIDRef="0" pageBreak="0" columnBreak="0" merged="0"><hp:run charPrIDRef="0">)";
    body += R"(<hp:tbl id=")" + std::to_string(1000 + t) +
            R"(" zOrder="0" numberingType="TABLE" textWrap="TOP_AND_BOTTOM" textFlow="BOTH_SIDES" lock="0" dropcapstyle="None" pageBreak="CELL" repeatHeader="1" rowCnt=")" +
            std::to_string(ROWS_PER_TABLE) +
            R"(" colCnt="2" cellSpacing="0" borderFillIDRef="1" noAdjust="0"><hp:sz width="42000" widthRelTo="ABSOLUTE" height=")" +
            std::to_string(ROWS_PER_TABLE * 2000) +
            R"(" heightRelTo="ABSOLUTE" protect="0"/><hp:pos treatAsChar="1" affectLSpacing="0" flowWithText="1" allowOverlap="0" holdAnchorAndSO="0" vertRelTo="PARA" horzRelTo="PARA" vertAlign="TOP" horzAlign="LEFT" vertOffset="0" horzOffset="0"/><hp:outMargin left="141" right="141" top="141" bottom="141"/><hp:inMargin left="141" right="141" top="141" bottom="141"/>)";
    for (int r = 0; r < ROWS_PER_TABLE; ++r) {
      zltest::CellPlace label{r, 0};
      label.width = 12000;
      label.height = 2000;
      zltest::CellPlace blank{r, 1};
      blank.width = 30000;
      blank.height = 2000;
      body += "<hp:tr>" + zltest::cell_xml(para(LABELS[r % std::size(LABELS)]), label) + zltest::cell_xml(para(""), blank) + "</hp:tr>";
    }
    body += "</hp:tbl></hp:run></hp:p>";
  }
  return zltest::skeleton_package(body);
}

// A value for every slot of the document, in slot order. The ids are all
// different: each is appended without the ordered map's search of the
// members before it.
inline zl::json::Json fill_every_slot(const zl::hwpx::Document& doc) {
  zl::json::Json values = zl::json::Json::object();
  auto& members = values.get_ref<zl::json::Json::object_t&>();
  for (const auto& slot : cellmap::build(doc).slots) members.Container::emplace_back(slot.id, "값 " + slot.id);
  return values;
}

inline double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// CPU time of this thread in user mode only: what the program's own
// instructions cost, without the kernel's page faults (costly on a virtual
// machine, and more of them as memory is given back and taken again).
inline double thread_user_ms() {
  rusage ru{};
  getrusage(RUSAGE_THREAD, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec) * 1e3 + static_cast<double>(ru.ru_utime.tv_usec) / 1e3;
}

struct TimedFill {
  std::string text;
  double answer_ms = 0;  // wall time to the answer
  double cpu_ms = 0;     // CPU time of this thread to the answer
  double user_ms = 0;    // the same in user mode only
  double after_ms = 0;   // wall time of what the fill left for after its answer
};

// One form_fill into the result name "결과", as the server runs a call: what
// the fill leaves for after its answer runs once it has answered. With
// `values_text` (the values as the request carries them) the time includes
// reading the values, as the server reads a request's arguments; `values`
// is then not used. With `also_hwp` the fill adds its HWP copy.
inline TimedFill timed_fill(const std::filesystem::path& form, const zl::json::Json& values,
                            const std::string* values_text = nullptr, bool also_hwp = false) {
  TimedFill r;
  using clock = std::chrono::steady_clock;
  const auto t0 = clock::now();
  const double c0 = thread_cpu_ms();
  const double u0 = thread_user_ms();
  clock::time_point t1;
  {
    zl::mcp::AfterReply later;
    const zl::json::Json read = values_text ? zl::json::parse(*values_text) : zl::json::Json();
    r.text = mcp_server::form_fill(form.string(), values_text ? read : values, "결과", also_hwp);
    t1 = clock::now();
    r.cpu_ms = thread_cpu_ms() - c0;
    r.user_ms = thread_user_ms() - u0;
  }
  r.answer_ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
  r.after_ms = std::chrono::duration<double, std::milli>(clock::now() - t1).count();
  return r;
}

}  // namespace zlbench
