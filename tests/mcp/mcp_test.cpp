// The MCP host library against a small test server: handshake, tool list
// and schemas, results and errors, the worker pool, cancellation, the end
// of input, the stateless form, and the stdio redirection.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

#include "harness.h"
#include "lib/base/base64.h"
#include "tests/support/stderr.h"

using mcptest::Harness;
using zl::mcp::Image;
using zl::mcp::Json;
using zl::mcp::MCPServer;

namespace {

// ---- the test server's tools ------------------------------------------------

std::string every_type(const std::string& s, bool b, long long n, const std::vector<long long>& list,
                       const Json& map, const std::string& opt) {
  // Echoes the arguments as JSON, which lets a test see what each became after checking and
  // conversion.
  Json j = {{"s", s}, {"b", b}, {"n", n}, {"list", list}, {"map", map}, {"opt", opt}};
  return j.dump();
}

// The text of a ToolError reaches the client unchanged, while the message of another exception, as
// in crashes(), gets the tool's name in front.
std::string fails_for_user() { throw zl::ToolError("그 파일은 열 수 없습니다."); }
std::string crashes() { throw std::runtime_error("boom"); }
// The length is given because the ten bytes include a NUL, where a string made from the bare
// literal would end.
Image picture() { return Image(std::string("\x89PNG\r\n\x1a\n\0\xff", 10)); }

// A tool that blocks until the test opens the gate, counting how many run.
std::mutex gate_mu;
// One condition variable serves both directions: tools report that they started or finished, and
// tests report the open gate. Hence notify_all, since a single wake-up could go to a waiter whose
// condition is still false.
std::condition_variable gate_cv;
bool gate_open = false;
int running = 0;
// The highest value `running` has reached, so going over the limit shows up even if it lasted only
// a moment.
int most_running = 0;
int finished = 0;

// The gate and its counters are globals that outlive a test, so they are set back before a server
// starts.
void reset_gate() {
  std::lock_guard<std::mutex> l(gate_mu);
  gate_open = false;
  running = most_running = finished = 0;
}
void open_gate() {
  {
    // The flag changes under the lock, so a tool that has just found the gate shut cannot miss the
    // wake-up before it begins to wait.
    std::lock_guard<std::mutex> l(gate_mu);
    gate_open = true;
  }
  gate_cv.notify_all();
}
// False after 10 s means that fewer than n gated calls got a place. True says "at least n", not
// "exactly n".
bool wait_running(int n) {
  std::unique_lock<std::mutex> l(gate_mu);
  return gate_cv.wait_for(l, std::chrono::seconds(10), [n] { return running >= n; });
}
// Counts itself in, reports that, blocks until the gate opens, then counts itself out. The wait
// gives up the mutex, so many calls can stand here at the same time.
std::string gated(long long tag) {
  std::unique_lock<std::mutex> l(gate_mu);
  ++running;
  most_running = std::max(most_running, running);
  gate_cv.notify_all();
  gate_cv.wait(l, [] { return gate_open; });
  --running;
  ++finished;
  gate_cv.notify_all();
  return "done " + std::to_string(tag);
}

std::string sleeps(long long ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return "slept";
}

// tools/list answers in the order of registration, so tests find every_type at index 0 and sleeps
// at 5. A bare name makes a required parameter; arg() with a value gives it a default.
void add_tools(MCPServer& s) {
  using zl::mcp::arg;
  using zl::mcp::make_tool;
  s.tool("every parameter type",
         make_tool("every_type", &every_type, {"s", "b", "n", "list", "map", arg("opt", "기본")}));
  s.tool("fails", make_tool("fails_for_user", &fails_for_user, {}));
  s.tool("crashes", make_tool("crashes", &crashes, {}));
  s.tool("picture", make_tool("picture", &picture, {}));
  s.tool("gated", make_tool("gated", &gated, {arg("tag", 0)}));
  s.tool("sleeps", make_tool("sleeps", &sleeps, {"ms"}));
}

struct Served : ::testing::Test {
  MCPServer server{"시험 서버", "지시문 → 그대로"};
  // Declared after the server and so destroyed before it, as its thread uses the server.
  std::optional<Harness> h;
  void SetUp() override {
    // Registered before the harness starts to serve, so the list does not change under the running
    // thread.
    add_tools(server);
    reset_gate();
    h.emplace(server);
  }
  void TearDown() override {
    // A call still waiting at the gate would keep serve() from returning and the harness from
    // joining, so the gate opens first, whatever the test left behind.
    open_gate();
    h.reset();
  }
};

// What a stateless request carries in _meta in place of a handshake: its protocol version and the
// client's capabilities.
Json modern_meta() {
  return {{"io.modelcontextprotocol/protocolVersion", "2026-07-28"},
          {"io.modelcontextprotocol/clientCapabilities", Json::object()}};
}

}  // namespace

// ---- handshake --------------------------------------------------------------

TEST_F(Served, InitializeNegotiatesTheVersion) {
  // A version the handshake knows is echoed. An unknown, missing or non-string one gets
  // 2025-11-25, and so does 2026-07-28, which is accepted only in the stateless form.
  struct Row {
    Json asked;
    const char* answered;
  } rows[] = {{"2024-11-05", "2024-11-05"}, {"2025-03-26", "2025-03-26"}, {"2025-06-18", "2025-06-18"},
              {"2025-11-25", "2025-11-25"}, {"2099-01-01", "2025-11-25"}, {"2026-07-28", "2025-11-25"},
              {nullptr, "2025-11-25"},      {7, "2025-11-25"}};
  long long id = 1;
  for (const Row& r : rows) {
    Json params = {{"capabilities", Json::object()}, {"clientInfo", {{"name", "t"}, {"version", "1"}}}};
    // A null in the table stands for leaving the member out.
    if (!r.asked.is_null()) params["protocolVersion"] = r.asked;
    h->request(id, "initialize", params);
    Json a = h->answer(id++);
    EXPECT_EQ(a["result"]["protocolVersion"], r.answered) << r.asked.dump();
    EXPECT_EQ(a["result"]["serverInfo"]["name"], "시험 서버");
    EXPECT_EQ(a["result"]["instructions"], "지시문 → 그대로");
    EXPECT_TRUE(a["result"]["capabilities"]["tools"].is_object());
    EXPECT_FALSE(a["result"].contains("resultType"));
  }
  // A notification gets no answer, so the next message must be the ping's; answer() throws on
  // anything else.
  h->send({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
  h->request(id, "ping");
  EXPECT_EQ(h->answer(id)["result"], Json::object());
}

TEST_F(Served, ToolListCarriesSchemasFromTypedParameters) {
  h->request(1, "tools/list");
  Json tools = h->answer(1)["result"]["tools"];
  ASSERT_EQ(tools.size(), 6u);
  EXPECT_EQ(tools[0]["name"], "every_type");
  EXPECT_EQ(tools[5]["name"], "sleeps");
  EXPECT_EQ(tools[0]["description"], "every parameter type");
  // `opt` has a default and is therefore missing from `required`, which names the other five.
  Json expected = Json::parse(R"({
    "type": "object",
    "properties": {
      "s": {"type": "string"},
      "b": {"type": "boolean"},
      "n": {"type": "integer"},
      "list": {"type": "array", "items": {"type": "integer"}},
      "map": {"type": "object", "additionalProperties": {"type": "string"}},
      "opt": {"type": "string", "default": "기본"}
    },
    "required": ["s", "b", "n", "list", "map"]
  })");
  EXPECT_EQ(tools[0]["inputSchema"], expected);
  EXPECT_EQ(tools[0]["outputSchema"],
            Json::parse(R"({"type":"object","properties":{"result":{"type":"string"}},"required":["result"]})"));
  // No parameters: no "required"; an image tool has no output schema.
  EXPECT_EQ(tools[3]["inputSchema"], Json::parse(R"({"type":"object","properties":{}})"));
  EXPECT_FALSE(tools[3].contains("outputSchema"));
  // A default of 0 must appear in the schema and not be taken for no default.
  EXPECT_EQ(tools[4]["inputSchema"]["properties"]["tag"]["default"], 0);
}

// ---- results and errors ----------------------------------------------------

TEST_F(Served, TextResultHasStructuredContent) {
  // `opt` is left out to see its default come in, and the map's keys go out as z, then a, so that
  // sorting them would show.
  Json a = h->call(1, "every_type",
                   {{"s", "가"}, {"b", true}, {"n", 5}, {"list", {1, 2}}, {"map", {{"z", "1"}, {"a", "2"}}}});
  Json r = a["result"];
  EXPECT_EQ(r["isError"], false);
  ASSERT_EQ(r["content"].size(), 1u);
  EXPECT_EQ(r["content"][0]["type"], "text");
  std::string text = r["content"][0]["text"];
  // The text is sent twice: as content, and as the `result` member that the output schema
  // announces.
  EXPECT_EQ(r["structuredContent"], Json({{"result", text}}));
  Json got = Json::parse(text);
  EXPECT_EQ(got["opt"], "기본");                 // the default filled in
  EXPECT_EQ(got["map"].begin().key(), "z");       // map members keep their order
  EXPECT_EQ(got["list"], Json({1, 2}));
}

TEST_F(Served, ArgumentsAreCheckedAndCoerced) {
  // A valid call; each row below replaces one argument, so a refusal can only be due to that one.
  Json base = {{"s", "x"}, {"b", false}, {"n", 1}, {"list", Json::array()}, {"map", Json::object()}};
  // Text that parses as the wanted type is accepted: "42" becomes 42, and "[3, 4]" a list. 3.0
  // passes as an integer, but 2.5 and true do not. Booleans also take "no" and 1. A string
  // parameter takes no number, and a map takes only string values, so {"a": 1} is refused.
  struct Row {
    const char* key;
    Json value;
    Json seen;  // null: refused
  } rows[] = {
      {"n", "42", 42},           {"n", 3.0, 3},           {"n", 2.5, nullptr},      {"n", "x", nullptr},
      {"n", true, nullptr},      {"b", "true", true},     {"b", "no", false},       {"b", 1, true},
      {"b", "maybe", nullptr},   {"s", 5, nullptr},       {"s", nullptr, nullptr},  {"list", "[3, 4]", Json({3, 4})},
      {"list", {1, "2"}, {1, 2}}, {"list", {1, "x"}, nullptr}, {"map", R"({"a":"b"})", {{"a", "b"}}},
      {"map", {{"a", 1}}, nullptr}, {"map", "[]", nullptr},
  };
  long long id = 1;
  for (const Row& r : rows) {
    Json args = base;
    args[r.key] = r.value;
    Json res = h->call(id++, "every_type", args)["result"];
    if (r.seen.is_null()) {
      EXPECT_EQ(res["isError"], true) << r.key << "=" << r.value.dump();
      // A refused argument is an error result and not a protocol error: it arrives under `result`
      // and names the argument and the type it needs.
      EXPECT_EQ(res["content"][0]["text"],
                std::string("Error executing tool every_type: argument '") + r.key + "' must be " +
                    (std::string(r.key) == "n"      ? "an integer"
                     : std::string(r.key) == "b"    ? "a boolean"
                     : std::string(r.key) == "s"    ? "a string"
                     : std::string(r.key) == "list" ? "a list of integers"
                                                    : "an object of string values"));
      EXPECT_FALSE(res.contains("structuredContent"));
    } else {
      ASSERT_EQ(res["isError"], false) << r.key << "=" << r.value.dump() << " " << res.dump();
      EXPECT_EQ(Json::parse(res["content"][0]["text"].get<std::string>())[r.key], r.seen);
    }
  }
  Json missing = base;
  missing.erase("map");
  EXPECT_EQ(h->call(id++, "every_type", missing)["result"]["content"][0]["text"],
            "Error executing tool every_type: missing required argument 'map'");
  h->request(id, "tools/call", {{"name", "every_type"}, {"arguments", Json::array()}});
  EXPECT_EQ(h->answer(id++)["result"]["content"][0]["text"],
            "Error executing tool every_type: arguments must be an object");
  // Arguments left out altogether count as none.
  h->request(id, "tools/call", {{"name", "picture"}});
  EXPECT_EQ(h->answer(id++)["result"]["isError"], false);
}

TEST_F(Served, ErrorsBecomeErrorResults) {
  Json user = h->call(1, "fails_for_user", Json::object())["result"];
  // Comparing the whole result also shows that an error carries no structuredContent.
  EXPECT_EQ(user, Json::parse(R"({"content":[{"type":"text","text":"그 파일은 열 수 없습니다."}],"isError":true})"));
  Json other = h->call(2, "crashes", Json::object())["result"];
  EXPECT_EQ(other["isError"], true);
  EXPECT_EQ(other["content"][0]["text"], "Error executing tool crashes: boom");
}

TEST_F(Served, ImageResult) {
  Json r = h->call(1, "picture", Json::object())["result"];
  ASSERT_EQ(r["content"].size(), 1u);
  EXPECT_EQ(r["content"][0]["type"], "image");
  EXPECT_EQ(r["content"][0]["mimeType"], "image/png");
  // Decoded and compared over all ten bytes, so the NUL and the 0xff must survive the way through
  // base64.
  EXPECT_EQ(zl::base64::decode(r["content"][0]["data"].get<std::string>()), std::string("\x89PNG\r\n\x1a\n\0\xff", 10));
  EXPECT_EQ(r["isError"], false);
  EXPECT_FALSE(r.contains("structuredContent"));
}

// Everything runs over one connection, so an answer too many would turn up in the next check. The
// codes are those of JSON-RPC: -32700 for a parse error, -32600 for an invalid request, -32601 for
// an unknown method and -32602 for invalid parameters.
TEST_F(Served, ProtocolErrors) {
  h->send_raw("{not json\n");
  Json a = *h->recv();
  EXPECT_EQ(a["error"]["code"], -32700);
  EXPECT_TRUE(a["id"].is_null());
  // JSON the reader refuses is answered under its id wherever that is read.
  h->send_raw(R"({"jsonrpc":"2.0","id":5,"method":"ping","params":{"x":1e400}})" "\n");
  // 1e400 is too large for a double and stops the reader, but the id stood before it and is used
  // for the answer.
  EXPECT_EQ(h->answer(5)["error"]["code"], -32700);
  // 300 nested arrays are deeper than the reader accepts. Here the id comes after them and is
  // found all the same.
  h->send_raw(R"({"jsonrpc":"2.0","method":"ping","params":{"x":)" + std::string(300, '[') + std::string(300, ']') +
              R"(},"id":"깊이"})" "\n");
  Json deep = *h->recv();
  EXPECT_EQ(deep["id"], "깊이");
  EXPECT_EQ(deep["error"]["code"], -32700);
  // After an overflowing number, unlike after the deep nesting, a later id is not found, so the
  // answer carries null.
  h->send_raw(R"({"jsonrpc":"2.0","params":{"x":1e400},"id":6,"method":"ping"})" "\n");
  EXPECT_TRUE((*h->recv())["id"].is_null());
  h->send_raw("\n   \r\n[1,2]\n");  // blank lines are skipped; a batch is not a request
  EXPECT_EQ((*h->recv())["error"]["code"], -32600);
  h->request(1, "completion/complete");
  EXPECT_EQ(h->answer(1)["error"]["code"], -32601);
  // No prompts or resources are registered, yet both lists are answered as empty and not as
  // unknown methods.
  h->request(4, "prompts/list");
  EXPECT_EQ(h->answer(4)["result"], Json({{"prompts", Json::array()}}));
  h->request(5, "resources/list");
  EXPECT_EQ(h->answer(5)["result"], Json({{"resources", Json::array()}}));
  // An unknown tool is a protocol error, whereas a known tool that fails gives a result with
  // isError set.
  h->request(2, "tools/call", {{"name", "nope"}});
  Json unknown = h->answer(2);
  EXPECT_EQ(unknown["error"]["code"], -32602);
  EXPECT_EQ(unknown["error"]["message"], "Unknown tool: nope");
  // A null id is refused; it does not turn the request into a notification.
  h->send({{"jsonrpc", "2.0"}, {"id", nullptr}, {"method", "ping"}});
  EXPECT_EQ((*h->recv())["error"]["code"], -32600);
  h->send({{"jsonrpc", "1.0"}, {"id", 3}, {"method", "ping"}});
  EXPECT_EQ(h->answer(3)["error"]["code"], -32600);
  // An id without a method is no request and no response either; answers
  // (ours are never asked for) pass without a word.
  h->send({{"jsonrpc", "2.0"}, {"id", 7}, {"result", Json::object()}});
  h->send({{"jsonrpc", "2.0"}, {"id", 6}, {"error", {{"code", 1}, {"message", "x"}}}});
  h->send({{"jsonrpc", "2.0"}, {"id", 8}});
  // The two answers sent before it draw no reply, so the next message must be the one for id 8.
  Json no_method = *h->recv();
  EXPECT_EQ(no_method["id"], 8);
  EXPECT_EQ(no_method["error"]["code"], -32600);
  // String ids come back as they were sent.
  h->send({{"jsonrpc", "2.0"}, {"id", "문자"}, {"method", "ping"}});
  EXPECT_EQ((*h->recv())["id"], "문자");
}

// Undecodable bytes, and escapes of lone UTF-16 halves (a client's JSON
// writer escapes them so), reach the tool as U+FFFD: the call is answered
// under its own id.
TEST_F(Served, UndecodableBytesAreReplaced) {
  const std::string FFFD = "\xef\xbf\xbd";
  struct Case {
    std::string sent;
    std::string got;
  } cases[] = {
      {"a\xff" "b", "a" + FFFD + "b"},
      {R"(a\udcffb)", "a" + FFFD + "b"},
      {R"(\ud800\ud800\udc00)", FFFD + "\xf0\x90\x80\x80"},
  };
  long long id = 1;
  for (const auto& c : cases) {
    // Put together by hand, since dump() would double the backslashes and the escapes would arrive
    // as plain text.
    std::string line = R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                       R"(,"method":"tools/call","params":{"name":"every_type","arguments":{"s":")" + c.sent +
                       R"(","b":true,"n":1,"list":[],"map":{}}}})" "\n";
    h->send_raw(line);
    Json r = h->answer(id++)["result"];
    ASSERT_EQ(r["isError"], false) << c.sent;
    EXPECT_EQ(Json::parse(r["content"][0]["text"].get<std::string>())["s"], c.got) << c.sent;
  }
}

TEST_F(Served, OverlongLineGetsAParseErrorAndServingGoesOn) {
  std::string big(zl::mcp::MAX_LINE_BYTES + 100, 'x');
  // Writing blocks whenever the pipe is full, so it has its own thread while the test waits for
  // the answer with a time limit.
  std::thread writer([&] { h->send_raw(big + "\n"); });
  Json a = *h->recv(30);
  // Joined before the next request, so that two writers cannot mix their bytes in the pipe.
  writer.join();
  EXPECT_EQ(a["error"]["code"], -32700);
  // A ping answered under its own id shows that the rest of the long line was dropped up to its
  // line end and not read as further messages.
  h->request(1, "ping");
  EXPECT_EQ(h->answer(1)["result"], Json::object());
}

// ---- concurrency, cancellation, end of input -------------------------------

TEST_F(Served, AtMostFortyCallsRunAndPingsAreAnsweredMeanwhile) {
  // 45 calls for 40 places, so five have to wait. The ids are 100 + tag, which lets each answer be
  // matched to its call.
  for (int i = 0; i < 45; ++i) h->request(100 + i, "tools/call", {{"name", "gated"}, {"arguments", {{"tag", i}}}});
  ASSERT_TRUE(wait_running(40));
  // wait_running() proves only that 40 have started; the pause gives a 41st the time to show
  // itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  {
    std::lock_guard<std::mutex> l(gate_mu);
    EXPECT_EQ(running, 40);
  }
  // All places are taken, so an answer within 2 s shows that ping and tools/list do not wait for a
  // worker.
  h->request(1, "ping");
  EXPECT_EQ(h->answer(1, 2)["result"], Json::object());
  h->request(2, "tools/list");
  EXPECT_EQ(h->answer(2, 2)["result"]["tools"].size(), 6u);
  open_gate();
  std::set<long long> ids;
  // Answers come in the order in which the calls finish, so each is checked by its id. The set
  // would end up smaller than 45 if an id came twice.
  for (int i = 0; i < 45; ++i) {
    Json a = *h->recv();
    EXPECT_EQ(a["result"]["content"][0]["text"], "done " + std::to_string(a["id"].get<long long>() - 100));
    ids.insert(a["id"].get<long long>());
  }
  EXPECT_EQ(ids.size(), 45u);
  // Covers the whole run, also the moments when the waiting five moved up.
  EXPECT_EQ(most_running, 40);
}

TEST_F(Served, CancelledCallRunsOnWithoutAnswer) {
  h->request(7, "tools/call", {{"name", "gated"}, {"arguments", {{"tag", 7}}}});
  ASSERT_TRUE(wait_running(1));
  h->send({{"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}, {"params", {{"requestId", 7}}}});
  // Lines are read in order, so the answer to this ping shows that the cancellation was taken in
  // while the tool still stood at the gate.
  h->request(8, "ping");
  EXPECT_EQ(h->answer(8)["id"], 8);
  open_gate();
  {
    std::unique_lock<std::mutex> l(gate_mu);
    // The tool has run to its end: cancelling drops the answer but does not stop the call.
    ASSERT_TRUE(gate_cv.wait_for(l, std::chrono::seconds(5), [] { return finished == 1; }));
  }
  h->request(9, "ping");
  EXPECT_EQ(h->answer(9)["id"], 9);  // and nothing for 7 came before it
  // The id is free again once the worker has let the call go.
  Json again;
  // The tool counts itself finished shortly before the worker lets go of id 7, so the first tries
  // may still get an error. The loop allows 100 tries with 10 ms between them.
  for (int i = 0; i < 100; ++i) {
    again = h->call(7, "sleeps", {{"ms", 1}});
    if (!again.contains("error")) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(again["result"]["content"][0]["text"], "slept");
}

TEST_F(Served, CancelledWaitingCallNeverRuns) {
  // One call more than there are places: the last, id 140, is left waiting.
  for (int i = 0; i < 41; ++i) h->request(100 + i, "tools/call", {{"name", "gated"}, {"arguments", {{"tag", i}}}});
  ASSERT_TRUE(wait_running(40));
  h->send({{"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}, {"params", {{"requestId", 140}}}});
  // The gate may open only after the cancellation has been read, or call 140 could move up first;
  // the ping's answer makes sure of that.
  h->request(1, "ping");
  h->answer(1);
  open_gate();
  for (int i = 0; i < 40; ++i) EXPECT_NE((*h->recv())["id"], 140);
  // Its answer has to come next, so no late one for 140 follows the forty.
  h->request(2, "ping");
  EXPECT_EQ(h->answer(2)["id"], 2);
  std::lock_guard<std::mutex> l(gate_mu);
  // 40 and not 41: the tool was not entered for the cancelled call.
  EXPECT_EQ(finished, 40);
}

TEST_F(Served, EndOfInputLetsRunningCallsFinish) {
  h->request(1, "tools/call", {{"name", "sleeps"}, {"arguments", {{"ms", 300}}}});
  h->request(2, "tools/call", {{"name", "sleeps"}, {"arguments", {{"ms", 100}}}});
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto t0 = std::chrono::steady_clock::now();
  h->close_input();
  h->join();
  // The 300 ms call has about 250 ms left when the input closes, so a join of at least 200 ms
  // shows that serve() waited for it.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200));
  std::set<Json> ids;
  // The thread has ended by now, but what it wrote stays in the pipe until it is read.
  for (int i = 0; i < 2; ++i) ids.insert((*h->recv(1))["id"]);
  EXPECT_EQ(ids, (std::set<Json>{1, 2}));
  // Nothing follows the two answers; eof() then shows that this was the end of the stream and not
  // a time-out.
  EXPECT_FALSE(h->recv(1));
  EXPECT_TRUE(h->reader().eof());
}

// ---- work left for after the answer ------------------------------------------

namespace {

// Set by the left work under gate_mu and read by the test under the same lock.
bool after_started = false;
bool after_done = false;

// Leaves work that waits for the test's gate.
std::string leaves_work() {
  // The work stops at the shut gate. If it ran before the answer was written, the answer would not
  // come and the test would time out.
  zl::mcp::after_reply([] {
    std::unique_lock<std::mutex> l(gate_mu);
    after_started = true;
    gate_cv.notify_all();
    gate_cv.wait(l, [] { return gate_open; });
    after_done = true;
    gate_cv.notify_all();
  });
  return "answered";
}

}  // namespace

TEST(AfterReply, WorkRunsOnceTheAnswerIsWritten) {
  reset_gate();
  MCPServer server{"시험 서버", "지시문"};
  server.tool("leaves work", zl::mcp::make_tool("leaves_work", &leaves_work, {}));
  {
    Harness h(server);
    // The answer comes while the work it left still waits.
    EXPECT_EQ(h.call(1, "leaves_work", Json::object())["result"]["content"][0]["text"], "answered");
    {
      std::unique_lock<std::mutex> l(gate_mu);
      // The work has begun but cannot end while the gate is shut, so the answer received above did
      // come before its end.
      ASSERT_TRUE(gate_cv.wait_for(l, std::chrono::seconds(10), [] { return after_started; }));
      EXPECT_FALSE(after_done);
    }
    // The block above has released gate_mu, which open_gate() locks for itself.
    open_gate();
    std::unique_lock<std::mutex> l(gate_mu);
    EXPECT_TRUE(gate_cv.wait_for(l, std::chrono::seconds(10), [] { return after_done; }));
  }
  // Outside a call the work runs at once; a scope of one's own runs it, in
  // order, when it ends. Work that fails is logged and stops nothing after it.
  std::vector<int> order;
  zl::mcp::after_reply([&] { order.push_back(0); });
  EXPECT_EQ(order, std::vector<int>{0});
  // The scope lies inside the captured function, so what its queue logs on ending is captured too.
  const std::string log = zltest::stderr_of([&] {
    zl::mcp::AfterReply scope;
    zl::mcp::after_reply([&] { order.push_back(1); });
    zl::mcp::after_reply([] { throw std::runtime_error("no room"); });
    // Not a std::exception, so there is no message to log and the line says "unknown error".
    zl::mcp::after_reply([] { throw 7; });
    zl::mcp::after_reply([&] { order.push_back(2); });
    // Still only the 0 from before: the four pieces are queued and none has run.
    EXPECT_EQ(order.size(), 1u);
  });
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(log,
            "[mcp] work after the answer failed: no room\n"
            "[mcp] work after the answer failed: unknown error\n");
  // Work that runs at once is caught in the same way, so its exception does not reach the caller
  // of after_reply().
  EXPECT_EQ(zltest::stderr_of([] { zl::mcp::after_reply([] { throw std::runtime_error("at once"); }); }),
            "[mcp] work after the answer failed: at once\n");
}

// ---- the stateless form ----------------------------------------------------

TEST_F(Served, StatelessRequestsCarryTheirVersion) {
  // No initialize goes first: each request brings its version and capabilities in _meta, and the
  // results carry a resultType, which those of the handshake form lack.
  h->request(1, "server/discover", {{"_meta", modern_meta()}});
  Json d = h->answer(1)["result"];
  EXPECT_EQ(d["supportedVersions"], Json({"2026-07-28"}));
  EXPECT_EQ(d["resultType"], "complete");
  EXPECT_EQ(d["instructions"], "지시문 → 그대로");
  EXPECT_EQ(d["_meta"]["io.modelcontextprotocol/serverInfo"]["name"], "시험 서버");
  EXPECT_TRUE(d["capabilities"]["tools"].is_object());
  EXPECT_TRUE(d["ttlMs"].is_number_integer());
  EXPECT_EQ(d["cacheScope"], "public");

  h->request(2, "tools/list", {{"_meta", modern_meta()}});
  Json l = h->answer(2)["result"];
  EXPECT_EQ(l["resultType"], "complete");
  EXPECT_TRUE(l.contains("ttlMs") && l.contains("cacheScope"));
  EXPECT_EQ(l["tools"].size(), 6u);

  // A failing tool still gives a "complete" result; the failure shows only in isError.
  h->request(3, "tools/call", {{"name", "fails_for_user"}, {"_meta", modern_meta()}});
  Json c = h->answer(3)["result"];
  EXPECT_EQ(c["resultType"], "complete");
  EXPECT_EQ(c["isError"], true);
  EXPECT_EQ(c["content"][0]["text"], "그 파일은 열 수 없습니다.");

  Json old = modern_meta();
  // A version the server does not speak is an error of its own, -32022, whose data names both the
  // supported versions and the requested one.
  old["io.modelcontextprotocol/protocolVersion"] = "2027-01-01";
  h->request(4, "tools/list", {{"_meta", old}});
  Json e = h->answer(4)["error"];
  EXPECT_EQ(e["code"], -32022);
  EXPECT_EQ(e["data"], Json({{"supported", {"2026-07-28"}}, {"requested", "2027-01-01"}}));

  Json no_caps = modern_meta();
  // The version alone is not enough: without the capabilities the request counts as having invalid
  // parameters.
  no_caps.erase("io.modelcontextprotocol/clientCapabilities");
  h->request(5, "tools/list", {{"_meta", no_caps}});
  EXPECT_EQ(h->answer(5)["error"]["code"], -32602);
  // Without _meta this method is refused for its parameters and not as an unknown method.
  h->request(6, "server/discover");
  EXPECT_EQ(h->answer(6)["error"]["code"], -32602);
}

// ---- registration ---------------------------------------------------------------

TEST(Registration, RefusesMistakes) {
  using zl::mcp::arg;
  using zl::mcp::make_tool;
  EXPECT_THROW(make_tool("t", &sleeps, {}), std::logic_error);                       // a name per parameter
  EXPECT_THROW(make_tool("t", &sleeps, {arg("ms", "soon")}), std::logic_error);      // default of the wrong type
  MCPServer s("n", "i");
  // The first argument is only the description; the tool's name is the "t" given to make_tool.
  s.tool("d", make_tool("t", &sleeps, {"ms"}));
  EXPECT_THROW(s.tool("d", make_tool("t", &sleeps, {"ms"})), std::logic_error);      // the same name twice
}

// ---- stdio: the protocol's own copies of 0 and 1 ------------------------------

namespace {
std::set<int> fds_before_serving;  // what the forked child had open already
// Writes to standard output and reads standard input the way careless code
// (or a child process) would; reports what it saw of the descriptors.
std::string careless() {
  std::printf("stray printf\n");
  // printf() text waits in the C library's buffer; flushing it here sends it out while the server
  // is still redirecting standard output.
  std::fflush(stdout);
  ::write(1, "stray write\n", 12);
  char c;
  // Reading 0 bytes means end of file. On the protocol's own pipe this read could take a byte out
  // of a request.
  ssize_t n = ::read(0, &c, 1);
  int unsealed = 0;
  // Starts at 3, because the three standard streams are meant to be inherited.
  for (int fd = 3; fd < 256; ++fd) {
    int flags = ::fcntl(fd, F_GETFD);
    // Counts descriptors that a started program would inherit: open, without FD_CLOEXEC, and not
    // among those open before serving.
    if (flags >= 0 && !(flags & FD_CLOEXEC) && !fds_before_serving.count(fd)) ++unsealed;
  }
  return "stdin read " + std::to_string(n) + ", inheritable " + std::to_string(unsealed);
}
}  // namespace

TEST(Stdio, ProtocolStreamsArePrivateWhileServing) {
  int in[2], out[2], err[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  ASSERT_EQ(::pipe(err), 0);
  // The runner's own buffered output would otherwise be flushed by the child
  // too, onto the pipe the test reads as the server's.
  std::fflush(nullptr);
  // run() takes over the standard streams of the whole process, so the server gets a child process
  // of its own, with pipes in their place.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    // The child must drop its copies of the pipe ends: its own write end of the input pipe would
    // keep the end of input from ever arriving.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
    // Noted after the pipes are closed and before a server exists, so only what is opened from
    // here on can be counted.
    for (int fd = 3; fd < 256; ++fd)
      if (::fcntl(fd, F_GETFD) >= 0) fds_before_serving.insert(fd);
    {
      MCPServer s("s", "i");
      s.tool("careless", zl::mcp::make_tool("careless", &careless, {}));
      s.tool("crashes", zl::mcp::make_tool("crashes", &crashes, {}));
      // Returns once the input has ended and both calls are answered; descriptor 1 is then
      // standard output again, as the write below needs.
      s.run("stdio");
    }
    ::write(1, "after\n", 6);  // standard output is ours again
    ::_exit(0);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  std::string req = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"careless"}})"
                    "\n"
                    R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"crashes"}})"
                    "\n";
  // Both requests go out in one write, and closing the pipe after it gives the server its end of
  // input.
  ASSERT_EQ(::write(in[1], req.data(), req.size()), (ssize_t)req.size());
  ::close(in[1]);
  mcptest::LineReader outr(out[0]), errr(err[0]);
  std::vector<std::string> lines;
  while (auto l = outr.line(10)) lines.push_back(*l);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Two answers and "after": a stray line from careless() on the protocol's stream would make it
  // more.
  ASSERT_EQ(lines.size(), 3u);
  std::map<long long, Json> answers;
  // The two calls may finish in either order, so their answers are looked up by id; "after" is
  // written once run() has returned and so comes last.
  for (int i = 0; i < 2; ++i) {
    Json j = Json::parse(lines[i]);
    answers[j["id"].get<long long>()] = j;
  }
  EXPECT_EQ(answers[1]["result"]["content"][0]["text"], "stdin read 0, inheritable 0");
  EXPECT_EQ(answers[2]["result"]["content"][0]["text"], "Error executing tool crashes: boom");
  EXPECT_EQ(lines[2], "after");
  std::string err_text;
  while (auto l = errr.line(5)) err_text += *l + "\n";
  // What the tool wrote to standard output has ended up on standard error, next to the server's
  // log of the crash.
  EXPECT_NE(err_text.find("stray printf\n"), std::string::npos);
  EXPECT_NE(err_text.find("stray write\n"), std::string::npos);
  EXPECT_NE(err_text.find("Error executing tool crashes: boom"), std::string::npos);
  ::close(out[0]);
  ::close(err[0]);
}

TEST(Stdio, OnlyStdioIsATransport) {
  MCPServer s("s", "i");
  // Another transport name throws; the server does not fall back to the standard streams.
  EXPECT_THROW(s.run("sse"), std::invalid_argument);
}
