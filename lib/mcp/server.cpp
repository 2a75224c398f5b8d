// Message dispatch, tool calls on worker threads, and the writer.
#include <unistd.h>

#include <cerrno>

#include "lib/base/base64.h"
#include "lib/base/files.h"
#include "lib/base/text.h"
#include "lib/mcp/mcp.h"

namespace zl::mcp {

namespace {

// Reads JSON-RPC lines from one descriptor and writes the answers to another. serve cuts the input
// into lines, handle_line parses them, handle_message checks the envelope and handle_request
// answers on the reading thread. Only tools/call goes further: start_call queues it, a worker runs
// the tool, and finish sends or drops the result. The reader and the workers share queue_ and
// inflight_ under mu_, and both write through send, where write_mu_ keeps lines whole. Tools must
// be registered before serving starts, because queued calls point into tools_.
constexpr int PARSE_ERROR = -32700;
constexpr int INVALID_REQUEST = -32600;
constexpr int METHOD_NOT_FOUND = -32601;
constexpr int INVALID_PARAMS = -32602;
constexpr int UNSUPPORTED_PROTOCOL_VERSION = -32022;

constexpr const char* META_VERSION = "io.modelcontextprotocol/protocolVersion";
constexpr const char* META_CAPABILITIES = "io.modelcontextprotocol/clientCapabilities";
constexpr const char* META_SERVER_INFO = "io.modelcontextprotocol/serverInfo";

// How long a stateless client may keep a tools/list or discovery answer.
constexpr long long CACHE_TTL_MS = 3600000;

// Keeps lines logged by the reader and the workers from mixing. It is separate from write_mu_, so
// logging does not wait for an answer being written.
std::mutex log_mu;

// A success carries the text twice: as content, and as the structuredContent promised by
// output_schema. An error has only the content.
Json text_result(const std::string& text, bool is_error) {
  Json r = {{"content", Json::array({Json{{"type", "text"}, {"text", text}}})}};
  if (!is_error) r["structuredContent"] = {{"result", text}};
  r["isError"] = is_error;
  return r;
}

}  // namespace

void log_line(std::string_view line) {
  std::string s(line);
  s += '\n';
  std::lock_guard<std::mutex> lock(log_mu);
  (void)zl::fs::write_fd(2, s);  // a log line that cannot be written is dropped
}

namespace {
// The innermost AfterReply of this thread, or null outside any. Enclosing ones are chained through
// outer_.
thread_local AfterReply* current_after = nullptr;

// The answer is gone by now: a failure can only be logged.
void run_after(const std::function<void()>& work) {
  try {
    work();
  } catch (const std::exception& e) {
    log_line(std::string("[mcp] work after the answer failed: ") + e.what());
  } catch (...) {
    log_line("[mcp] work after the answer failed: unknown error");
  }
}
}  // namespace

// Scopes nest like a stack, so they must end in reverse order on the thread that made them;
// otherwise the destructor would restore the wrong outer scope.
AfterReply::AfterReply() : outer_(current_after) { current_after = this; }

AfterReply::~AfterReply() {
  // Stepping out of the scope comes first. Work that itself calls after_reply then lands in the
  // outer scope or runs at once, instead of growing work_ while the loop below walks it.
  current_after = outer_;
  for (auto& w : work_) run_after(w);
}

void after_reply(std::function<void()> work) {
  if (current_after) {
    current_after->work_.push_back(std::move(work));
    return;
  }
  run_after(work);
}

std::string negotiate_version(const Json& requested) {
  if (requested.is_string()) {
    const std::string& v = requested.get_ref<const std::string&>();
    for (std::string_view known : LEGACY_VERSIONS)
      if (v == known) return v;
  }
  // The fallback relies on the newest version standing last in LEGACY_VERSIONS. A missing,
  // non-string or unknown version, such as "2030-01-01", gets "2025-11-25".
  return std::string(LEGACY_VERSIONS.back());
}

MCPServer::MCPServer(std::string name_, std::string instructions_, std::string version_)
    : name(std::move(name_)), instructions(std::move(instructions_)), version(std::move(version_)) {}

// After a completed serve there are no threads left to join here, since serve joins and clears its
// own workers.
MCPServer::~MCPServer() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    closing_ = true;
  }
  cv_.notify_all();
  for (std::thread& t : workers_)
    if (t.joinable()) t.join();
}

void MCPServer::tool(std::string description, Tool t) {
  for (const Tool& other : tools_)
    if (other.name == t.name) throw std::logic_error("tool registered twice: " + t.name);
  t.description = std::move(description);
  // Growing the vector can move its elements, while a Call holds a plain pointer to its Tool and
  // the reader looks tools up without a lock. Adding a tool during serve would break both.
  tools_.push_back(std::move(t));
}

Json MCPServer::tool_list() const {
  Json list = Json::array();
  for (const Tool& t : tools_) {
    Json j = {{"name", t.name}, {"description", t.description}, {"inputSchema", input_schema(t)}};
    Json out = output_schema(t);
    if (!out.is_null()) j["outputSchema"] = std::move(out);
    list.push_back(std::move(j));
  }
  return list;
}

Json MCPServer::server_info() const { return {{"name", name}, {"version", version}}; }

Json MCPServer::capabilities() const { return {{"tools", {{"listChanged", false}}}}; }

// ---- writing ----------------------------------------------------------------

void MCPServer::send(const Json& msg) {
  // Text from tools may hold stray bytes; they must not break the stream.
  std::string line = msg.dump(-1, ' ', false, Json::error_handler_t::replace);
  // dump without indentation escapes line breaks inside strings, so this is the only one in the
  // message and marks its end.
  line += '\n';
  std::lock_guard<std::mutex> lock(write_mu_);
  // After one failed write later messages are dropped until serve resets the flag. Calls still run
  // to their end.
  if (out_broken_) return;
  // A failed write: the host went away; answers have nowhere to go.
  if (!zl::fs::write_fd(out_fd_, line)) out_broken_ = true;
}

void MCPServer::send_result(const Json& id, Json result, bool modern) {
  // The stateless form adds these members to any result, so even the empty object answering a ping
  // goes out with resultType and _meta. The result must be an object for this.
  if (modern) {
    result["resultType"] = "complete";
    result["_meta"] = {{META_SERVER_INFO, server_info()}};
  }
  send({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
}

void MCPServer::send_error(const Json& id, int code, const std::string& message, const Json& data) {
  Json err = {{"code", code}, {"message", message}};
  if (!data.is_null()) err["data"] = data;
  send({{"jsonrpc", "2.0"}, {"id", id}, {"error", std::move(err)}});
}

// ---- reading ----------------------------------------------------------------

void MCPServer::handle_line(std::string_view line) {
  // serve cuts at the line feed alone, so a host ending lines with CR LF leaves the CR here.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::string text = zl::text::decode_replace(line);
  if (zl::text::is_all_space(text)) return;
  Json msg;
  try {
    msg = zl::json::parse(text);
  } catch (const zl::Error&) {
    // JSON the reader refuses (a number past the double range, nesting past
    // the limit) may still name its id: the host waits for an answer to it.
    const std::optional<Json> id = zl::json::early_member(text, "id");
    send_error(id ? *id : Json(nullptr), PARSE_ERROR, "Parse error");
    return;
  }
  handle_message(msg);
}

void MCPServer::handle_message(const Json& msg) {
  if (!msg.is_object()) {
    send_error(nullptr, INVALID_REQUEST, "Invalid Request");
    return;
  }
  auto method = msg.find("method");
  auto id = msg.find("id");
  // The mere presence of an id makes this a request, which is owed an answer; without one it is a
  // notification and gets none, even when malformed. A null id counts as present and is refused
  // below.
  bool request = id != msg.end();
  if (method == msg.end()) {
    // A response (we send no requests) needs nothing; anything else without
    // a method is an invalid request.
    if (msg.contains("result") || msg.contains("error")) return;
    const bool usable_id = request && (id->is_string() || id->is_number());
    send_error(usable_id ? *id : Json(nullptr), INVALID_REQUEST, "Invalid Request");
    return;
  }
  if (request && !(id->is_string() || id->is_number())) {
    send_error(nullptr, INVALID_REQUEST, "Invalid Request: id must be a string or a number");
    return;
  }
  auto version = msg.find("jsonrpc");
  if (!method->is_string() || version == msg.end() || *version != "2.0") {
    if (request) send_error(*id, INVALID_REQUEST, "Invalid Request");
    return;
  }
  Json params = msg.value("params", Json::object());
  // Absent and null params both become an empty object, so the code after this can look up members
  // freely. An array stays as it is and is refused for requests.
  if (params.is_null()) params = Json::object();
  const std::string& name = method->get_ref<const std::string&>();
  if (!request) {
    // This runs on the reading thread, in stream order, so a cancellation sent after its call
    // finds that call already registered, unless it has finished.
    if (name == "notifications/cancelled" && params.is_object()) cancel(params.value("requestId", Json()));
    return;  // notifications/initialized and any other notification need nothing
  }
  if (!params.is_object()) {
    send_error(*id, INVALID_PARAMS, "Invalid params: params must be an object");
    return;
  }
  handle_request(*id, name, params);
}

void MCPServer::handle_request(const Json& id, const std::string& method, const Json& params) {
  // The handshake is answered before _meta is looked at, so it always gets the older result form.
  // It leaves no state behind: later requests are judged one by one.
  if (method == "initialize") {
    send_result(id,
                {{"protocolVersion", negotiate_version(params.value("protocolVersion", Json()))},
                 {"capabilities", capabilities()},
                 {"serverInfo", server_info()},
                 {"instructions", instructions}},
                false);
    return;
  }

  // A request carrying its version in _meta is served statelessly.
  bool modern = false;
  auto meta = params.find("_meta");
  if (meta != params.end() && meta->is_object() && meta->contains(META_VERSION)) {
    // Indexing a const object requires the key to exist, which the contains test above has
    // settled.
    const Json& v = (*meta)[META_VERSION];
    if (!v.is_string() || v != MODERN_VERSION) {
      send_error(id, UNSUPPORTED_PROTOCOL_VERSION, "Unsupported protocol version",
                 {{"supported", Json::array({MODERN_VERSION})}, {"requested", v}});
      return;
    }
    if (!(*meta).contains(META_CAPABILITIES) || !(*meta)[META_CAPABILITIES].is_object()) {
      send_error(id, INVALID_PARAMS, std::string("Invalid params: _meta lacks ") + META_CAPABILITIES);
      return;
    }
    modern = true;
  }

  if (method == "ping") {
    send_result(id, Json::object(), modern);
  } else if (method == "tools/list") {
    Json r = {{"tools", tool_list()}};
    // The client may reuse the list for an hour (3600000 ms), which fits a tool set that stays
    // fixed while serving.
    if (modern) {
      r["ttlMs"] = CACHE_TTL_MS;
      r["cacheScope"] = "public";
    }
    send_result(id, std::move(r), modern);
  } else if (method == "tools/call") {
    start_call(id, params, modern);
  } else if (method == "resources/list" || method == "resources/templates/list" || method == "prompts/list") {
    // Some hosts ask for these whatever the capabilities say; an empty list
    // keeps their logs free of errors.
    const char* key = method == "prompts/list" ? "prompts"
                      : method == "resources/list" ? "resources"
                                                   : "resourceTemplates";
    Json r = {{key, Json::array()}};
    if (modern) {
      r["ttlMs"] = CACHE_TTL_MS;
      r["cacheScope"] = "public";
    }
    send_result(id, std::move(r), modern);
  } else if (method == "server/discover") {
    // Without a version in _meta, discovery is refused as bad params and not as an unknown method,
    // which tells the client what to add.
    if (!modern) {
      send_error(id, INVALID_PARAMS, std::string("Invalid params: _meta lacks ") + META_VERSION);
      return;
    }
    send_result(id,
                {{"supportedVersions", Json::array({MODERN_VERSION})},
                 {"capabilities", capabilities()},
                 {"instructions", instructions},
                 {"ttlMs", CACHE_TTL_MS},
                 {"cacheScope", "public"}},
                true);
  } else {
    send_error(id, METHOD_NOT_FOUND, "Method not found: " + method);
  }
}

// ---- tool calls ---------------------------------------------------------------

void MCPServer::start_call(const Json& id, const Json& params, bool modern) {
  auto name = params.find("name");
  if (name == params.end() || !name->is_string()) {
    send_error(id, INVALID_PARAMS, "Invalid params: tools/call needs a tool name");
    return;
  }
  const Tool* tool = nullptr;
  for (const Tool& t : tools_)
    if (t.name == *name) tool = &t;
  if (!tool) {
    send_error(id, INVALID_PARAMS, "Unknown tool: " + name->get<std::string>());
    return;
  }
  Json args;
  try {
    // Checking happens on the reading thread, so bad arguments never occupy a worker. They are
    // answered as a tool result with isError set, not as a protocol error.
    args = check_arguments(*tool, params.value("arguments", Json()));
  } catch (const std::invalid_argument& e) {
    std::string text = "Error executing tool " + tool->name + ": " + e.what();
    log_line("[mcp] " + text);
    send_result(id, text_result(text, true), modern);
    return;
  }
  // The dumped form keeps the number 1 and the string "1" apart, as 1 and "1" with its quotes.
  // cancel builds its key the same way.
  std::string key = id.dump();
  {
    std::lock_guard<std::mutex> lock(mu_);
    // An entry lives from here until finish or cancel removes it, and only then may the id be used
    // again. Two calls under one key could not be cancelled separately.
    if (inflight_.count(key)) {
      send_error(id, INVALID_REQUEST, "Invalid Request: id already in use by a running call");
      return;
    }
    inflight_[key] = false;
    // Entry and queued call are added under one lock, so cancel never sees one without the other.
    // With one call waiting and one idle worker no thread is started; with two waiting and one
    // idle, a new one is.
    queue_.push_back(Call{id, key, tool, std::move(args), modern});
    // Idle workers each take one waiting call; start another while calls
    // outnumber them and the pool is not full.
    if (queue_.size() > idle_ && workers_.size() < MAX_WORKERS) workers_.emplace_back([this] { worker(); });
  }
  // Signalling after the lock is released spares the woken worker a wait on mu_. No wakeup is
  // lost, because a worker tests the queue before it sleeps.
  cv_.notify_one();
}

void MCPServer::cancel(const Json& request_id) {
  if (!(request_id.is_string() || request_id.is_number())) return;
  std::string key = request_id.dump();
  std::lock_guard<std::mutex> lock(mu_);
  auto it = inflight_.find(key);
  // An unknown id, or one whose call has already finished, is ignored.
  if (it == inflight_.end()) return;
  for (auto q = queue_.begin(); q != queue_.end(); ++q) {
    if (q->key == key) {  // not started yet: it never runs
      queue_.erase(q);
      // The id is free again at once, and the host gets no answer for the cancelled call.
      inflight_.erase(it);
      return;
    }
  }
  it->second = true;  // running: it runs on, its answer is dropped
}

// mu_ is held at the top of each round and released only while waiting or while a call runs, so a
// slow tool blocks neither the reader nor other workers.
void MCPServer::worker() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    // Counts the threads waiting for work; start_call compares it with the queue length to decide
    // whether to add one.
    ++idle_;
    cv_.wait(lock, [this] { return !queue_.empty() || closing_; });
    --idle_;
    // Closing alone does not end a worker: calls still queued when input ended are run first.
    if (queue_.empty()) return;  // closing and nothing left
    Call c = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();

    {
      // Declared first in the block, it is destroyed last, after finish has returned and result is
      // gone. The block ends before mu_ is taken again, so leftover work does not hold up other
      // threads.
      AfterReply after;  // runs once the answer below is written
      Json result;
      try {
        ToolValue v = c.tool->call(c.args);
        if (auto* text = std::get_if<std::string>(&v)) {
          result = text_result(*text, false);
        } else {
          const Image& img = std::get<Image>(v);
          // No structuredContent here, in line with output_schema giving image tools no schema.
          result = {{"content", Json::array({Json{{"type", "image"},
                                                  {"data", zl::base64::encode(img.data)},
                                                  {"mimeType", img.mime_type()}}})},
                    {"isError", false}};
        }
      } catch (const zl::ToolError& e) {
        // The tool's own message goes out without a prefix and is not logged, unlike the failures
        // below.
        result = text_result(e.what(), true);
      } catch (const std::exception& e) {
        std::string text = "Error executing tool " + c.tool->name + ": " + e.what();
        log_line("[mcp] " + text);
        result = text_result(text, true);
      } catch (...) {
        // An exception leaving the thread function would end the whole process, so values of any
        // other type are caught too.
        std::string text = "Error executing tool " + c.tool->name + ": unknown error";
        log_line("[mcp] " + text);
        result = text_result(text, true);
      }
      finish(c, std::move(result));
    }
    lock.lock();
  }
}

// The entry is removed before the answer is written, so a host that reuses the id as soon as it
// sees the answer is not told it is in use. Writing happens outside mu_, so a slow host does not
// block the queue. A cancellation arriving after the removal finds nothing, and the answer still
// goes out.
void MCPServer::finish(const Call& c, Json result) {
  bool cancelled;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = inflight_.find(c.key);
    cancelled = it == inflight_.end() || it->second;
    if (it != inflight_.end()) inflight_.erase(it);
  }
  if (!cancelled) send_result(c.id, std::move(result), c.modern);
}

// ---- the loop -------------------------------------------------------------------

void MCPServer::serve(int in_fd, int out_fd) {
  // These resets, together with clearing workers_ at the end, let serve be called again once it
  // has returned. Two calls must not overlap, since they would share this state.
  out_fd_ = out_fd;
  out_broken_ = false;
  closing_ = false;
  std::string buf;
  bool skipping = false;  // inside a line that grew past MAX_LINE_BYTES
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(in_fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // End of input and a read error other than an interruption are treated alike: both lead to the
    // orderly shutdown below.
    if (n <= 0) break;
    // start is the first byte of the chunk not yet used. For "ab\ncd" the line break at index 2
    // completes "ab" and moves start to 3; "cd" then waits in buf for the next read.
    std::size_t start = 0;
    for (std::size_t i = 0; i < (std::size_t)n; ++i) {
      if (chunk[i] != '\n') continue;
      if (skipping) {
        // The line break ends the refused line, whose remaining bytes were never stored. What
        // follows it is handled normally.
        skipping = false;
      } else {
        buf.append(chunk + start, i - start);
        handle_line(buf);
      }
      buf.clear();
      start = i + 1;
    }
    if (!skipping) buf.append(chunk + start, (std::size_t)n - start);
    // Tested once per chunk, so buf passes the limit by at most 65536 bytes before the line is
    // given up.
    if (!skipping && buf.size() > MAX_LINE_BYTES) {
      buf.clear();
      // clear keeps the capacity, which is over 32 MiB at this point; this asks for the memory
      // back.
      buf.shrink_to_fit();
      skipping = true;
      log_line("[mcp] an input line longer than " + std::to_string(MAX_LINE_BYTES) + " bytes was refused");
      // The line was never parsed, so its id is unknown and the answer carries null. It is sent
      // once, when the limit is passed.
      send_error(nullptr, PARSE_ERROR, "Parse error: message too long");
    }
  }
  if (!skipping && !buf.empty()) handle_line(buf);  // a last line without its line break

  // The host closed its end: calls already running finish, then we return.
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Set under mu_, so a worker between testing its condition and going to sleep cannot miss the
    // notification.
    closing_ = true;
  }
  cv_.notify_all();
  // Only this thread adds workers, so the list cannot change during the loop. Joining also waits
  // for queued calls, their answers and their after_reply work.
  for (std::thread& t : workers_) t.join();
  workers_.clear();
  idle_ = 0;
}

}  // namespace zl::mcp
