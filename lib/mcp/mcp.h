// Our MCP host library: a tool server over the stdio transport (JSON-RPC 2.0,
// one message per line, UTF-8).
//
//   zl::mcp::MCPServer mcp("name", "instructions");
//   mcp.tool("description", zl::mcp::make_tool("add", &add, {"a", zl::mcp::arg("b", 1)}));
//   mcp.run("stdio");  // returns once the host has closed standard input
//
// A tool is a plain blocking function. Its parameters are typed
// (std::string, bool, long long, std::vector<long long>, and zl::json::Json
// for a map of string to string); a parameter given a default is optional.
// It returns std::string (a text result) or Image. Throwing zl::ToolError
// gives an error result holding only its message; any other exception gives
// "Error executing tool <name>: <message>".
//
// The handshake answers `initialize` (protocol versions 2024-11-05 to
// 2025-11-25) and serves the stateless 2026-07-28 form (`server/discover`,
// version and capabilities in each request's `_meta`) on the same stream.
// Tool calls run on worker threads, at most MAX_WORKERS at a time; pings and
// other requests are answered meanwhile on the reading thread.
#pragma once
#include <array>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "lib/base/errors.h"
#include "lib/base/json.h"

namespace zl::mcp {

using Json = zl::json::Json;

// The handshake versions we answer in kind; any other gets the newest.
inline constexpr std::array<std::string_view, 4> LEGACY_VERSIONS = {
    "2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25"};
// The stateless revision, carried in each request's _meta.
inline constexpr std::string_view MODERN_VERSION = "2026-07-28";
inline constexpr std::size_t MAX_WORKERS = 40;
// Longest input line we accept; a longer one is answered with a parse error.
inline constexpr std::size_t MAX_LINE_BYTES = std::size_t(32) << 20;

// The version an `initialize` answer carries for what the client asked.
std::string negotiate_version(const Json& requested);

// A picture returned by a tool: its bytes and format ("png").
struct Image {
  std::string data;
  std::string format = "png";
  Image() = default;
  explicit Image(std::string bytes, std::string fmt = "png")
      : data(std::move(bytes)), format(std::move(fmt)) {}
  std::string mime_type() const { return "image/" + format; }
};

enum class ParamType { String, Boolean, Integer, IntegerList, StringMap };
enum class ResultKind { Text, Image };
using ToolValue = std::variant<std::string, Image>;

struct Param {
  std::string name;
  ParamType type = ParamType::String;
  std::optional<Json> default_value;  // set: the parameter may be left out
};

struct Tool {
  std::string name;
  std::string description;
  std::vector<Param> params;  // in the function's order
  ResultKind result = ResultKind::Text;
  // Gets the arguments checked against `params`, defaults filled in.
  std::function<ToolValue(const Json& args)> call;
};

// A parameter's name and, for an optional one, its default.
struct Arg {
  std::string name;
  std::optional<Json> default_value;
  Arg(const char* n) : name(n) {}
  Arg(std::string n) : name(std::move(n)) {}
  Arg(std::string n, Json def) : name(std::move(n)), default_value(std::move(def)) {}
};
template <class T>
Arg arg(std::string name, T&& def) {
  return Arg(std::move(name), Json(std::forward<T>(def)));
}
inline Arg arg(std::string name) { return Arg(std::move(name)); }

// The JSON Schema of a tool's arguments / of a text tool's result.
Json input_schema(const Tool& t);
Json output_schema(const Tool& t);
// Checks `arguments` (an object, or null for none) against the tool's
// parameters and fills in defaults; unknown members are ignored. Throws
// std::invalid_argument with the reason.
Json check_arguments(const Tool& t, const Json& arguments);

namespace detail {
template <class T>
struct ParamTraits;
template <>
struct ParamTraits<std::string> {
  static constexpr ParamType type = ParamType::String;
  static std::string get(const Json& j) { return j.get<std::string>(); }
};
template <>
struct ParamTraits<bool> {
  static constexpr ParamType type = ParamType::Boolean;
  static bool get(const Json& j) { return j.get<bool>(); }
};
template <>
struct ParamTraits<long long> {
  static constexpr ParamType type = ParamType::Integer;
  static long long get(const Json& j) { return j.get<long long>(); }
};
template <>
struct ParamTraits<std::vector<long long>> {
  static constexpr ParamType type = ParamType::IntegerList;
  static std::vector<long long> get(const Json& j) { return j.get<std::vector<long long>>(); }
};
template <>
struct ParamTraits<Json> {  // a map of string to string, members in order
  static constexpr ParamType type = ParamType::StringMap;
  static const Json& get(const Json& j) { return j; }
};
template <class R>
struct ResultTraits;
template <>
struct ResultTraits<std::string> {
  static constexpr ResultKind kind = ResultKind::Text;
};
template <>
struct ResultTraits<Image> {
  static constexpr ResultKind kind = ResultKind::Image;
};
void check_default(const Param& p);  // throws std::logic_error on a default of the wrong type
}  // namespace detail

// A tool from a typed function: the parameter types come from the function,
// the names (and defaults) from `args`, one per parameter.
template <class R, class... A>
Tool make_tool(std::string name, R (*fn)(A...), std::vector<Arg> args) {
  static_assert(std::is_same_v<R, std::string> || std::is_same_v<R, Image>,
                "a tool returns std::string or zl::mcp::Image");
  if (args.size() != sizeof...(A))
    throw std::logic_error("tool " + name + ": one name per parameter is needed");
  Tool t;
  t.name = std::move(name);
  t.result = detail::ResultTraits<R>::kind;
  constexpr ParamType types[] = {detail::ParamTraits<std::decay_t<A>>::type..., ParamType::String};
  std::vector<std::string> names;
  for (std::size_t i = 0; i < args.size(); ++i) {
    t.params.push_back(Param{args[i].name, types[i], args[i].default_value});
    detail::check_default(t.params.back());
    names.push_back(args[i].name);
  }
  t.call = [fn, names](const Json& a) -> ToolValue {
    return [&]<std::size_t... I>(std::index_sequence<I...>) -> ToolValue {
      return fn(detail::ParamTraits<std::decay_t<A>>::get(a.at(names[I]))...);
    }(std::index_sequence_for<A...>{});
  };
  return t;
}

class MCPServer {
 public:
  MCPServer(std::string name, std::string instructions, std::string version = "1.0.0");
  ~MCPServer();
  MCPServer(const MCPServer&) = delete;
  MCPServer& operator=(const MCPServer&) = delete;

  // Registers a tool under its own name with this description.
  void tool(std::string description, Tool t);
  const std::vector<Tool>& tools() const { return tools_; }
  // The "tools" array of a tools/list answer.
  Json tool_list() const;

  // Serves the transport ("stdio" only) until the host closes standard
  // input and every running call has finished. While serving, the protocol
  // uses private close-on-exec copies of descriptors 0 and 1; descriptor 1
  // points at standard error and descriptor 0 at the null device; both are
  // restored at the end.
  void run(std::string_view transport = "stdio");
  // The same loop on given descriptors, without touching 0, 1 and 2.
  void serve(int in_fd, int out_fd);

  const std::string name;
  const std::string instructions;
  const std::string version;

 private:
  struct Call {
    Json id;
    std::string key;
    const Tool* tool;
    Json args;
    bool modern;
  };
  void handle_line(std::string_view line);
  void handle_message(const Json& msg);
  void handle_request(const Json& id, const std::string& method, const Json& params);
  void start_call(const Json& id, const Json& params, bool modern);
  void cancel(const Json& request_id);
  void worker();
  void finish(const Call& c, Json result);
  void send(const Json& msg);
  void send_result(const Json& id, Json result, bool modern);
  void send_error(const Json& id, int code, const std::string& message, const Json& data = nullptr);
  Json server_info() const;
  Json capabilities() const;

  std::vector<Tool> tools_;
  int out_fd_ = -1;
  std::mutex write_mu_;
  bool out_broken_ = false;

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Call> queue_;
  std::map<std::string, bool> inflight_;  // request key -> cancelled
  std::vector<std::thread> workers_;
  std::size_t idle_ = 0;
  bool closing_ = false;
};

// One line on standard error, written in one piece.
void log_line(std::string_view line);

// Work a tool leaves for after its answer, such as freeing large trees: the
// host need not wait for it. Inside a tool call the work runs on the call's
// own worker once the answer is written (or dropped), before that worker
// takes another call, so nothing is held across calls; outside any call it
// runs at once. An exception it throws is logged (log_line) and goes no
// further.
void after_reply(std::function<void()> work);

// Collects the after_reply work of this thread while it lives and runs it,
// in order, when it ends (the worker keeps one around each call; a caller
// of a tool function may keep its own).
class AfterReply {
 public:
  AfterReply();
  ~AfterReply();
  AfterReply(const AfterReply&) = delete;
  AfterReply& operator=(const AfterReply&) = delete;

 private:
  friend void after_reply(std::function<void()> work);
  std::vector<std::function<void()>> work_;
  AfterReply* outer_;
};

}  // namespace zl::mcp
