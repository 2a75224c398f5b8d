// Drives an MCPServer over pipes: the server loop runs on its own thread
// (serve) and the test writes request lines and reads answer lines.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "lib/base/json.h"
#include "lib/mcp/mcp.h"

namespace mcptest {

using zl::mcp::Json;

// Reads lines from a descriptor with a time-out.
class LineReader {
 public:
  // Borrows the descriptor; closing it is left to the owner.
  explicit LineReader(int fd) : fd_(fd) {}
  // Returns the next line without its '\n', or nullopt on a time-out or at the end of input; eof()
  // tells the two apart. A line already in the buffer is returned even when the time is up.
  std::optional<std::string> line(double timeout_s) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    for (;;) {
      auto nl = buf_.find('\n');
      if (nl != std::string::npos) {
        std::string l = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return l;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      // A time-out or an interrupted poll goes back to the top, where the deadline decides.
      if (::poll(&p, 1, (int)left.count()) <= 0) continue;
      char chunk[65536];
      ssize_t n = ::read(fd_, chunk, sizeof chunk);
      // An unfinished last line stays in the buffer, where rest() shows it.
      if (n <= 0) {
        eof_ = true;
        return std::nullopt;
      }
      buf_.append(chunk, (std::size_t)n);
    }
  }
  bool eof() const { return eof_; }
  const std::string& rest() const { return buf_; }

 private:
  int fd_;
  std::string buf_;
  bool eof_ = false;
};

// Owns both pipes and the server's thread. The server must outlive it, because the thread works on
// a reference.
class Harness {
 public:
  explicit Harness(zl::mcp::MCPServer& s) {
    // O_CLOEXEC keeps the pipe ends from programs started meanwhile, which could otherwise hold a
    // pipe open and hide its end.
    if (::pipe2(in_, O_CLOEXEC) != 0 || ::pipe2(out_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    reader_.emplace(out_[0]);
    thread_ = std::thread([this, &s] {
      // Closing the write end after serve() returns is what gives the test's reader its end of
      // input.
      s.serve(in_[0], out_[1]);
      ::close(out_[1]);
      out_[1] = -1;
    });
  }
  ~Harness() {
    // The order matters: the closed input lets serve() return, the join waits for that, and only
    // then do the descriptors it used go.
    close_input();
    if (thread_.joinable()) thread_.join();
    ::close(in_[0]);
    ::close(out_[0]);
  }
  void send_raw(const std::string& bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    // write() may take only part of the bytes, and it blocks while the pipe is full.
    while (left > 0) {
      ssize_t n = ::write(in_[1], p, left);
      if (n <= 0) throw std::runtime_error("write to server");
      p += n;
      left -= (std::size_t)n;
    }
  }
  void send(const Json& j) { send_raw(j.dump() + "\n"); }
  void request(long long id, const std::string& method, Json params = Json::object()) {
    send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}});
  }
  std::optional<Json> recv(double timeout_s = 10) {
    auto l = reader_->line(timeout_s);
    if (!l) return std::nullopt;
    return Json::parse(*l);
  }
  // The answer to `id`, skipping nothing: the next message must be it.
  Json answer(long long id, double timeout_s = 10) {
    auto j = recv(timeout_s);
    if (!j) throw std::runtime_error("no answer to request " + std::to_string(id));
    if ((*j)["id"] != id) throw std::runtime_error("unexpected message: " + j->dump());
    return *j;
  }
  Json call(long long id, const std::string& tool, Json args) {
    request(id, "tools/call", {{"name", tool}, {"arguments", std::move(args)}});
    return answer(id);
  }
  void close_input() {
    // The -1 keeps a second call, such as the destructor's after a test's own, from closing a
    // number that may be in use again.
    if (in_[1] >= 0) {
      ::close(in_[1]);
      in_[1] = -1;
    }
  }
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  LineReader& reader() { return *reader_; }

 private:
  int in_[2] = {-1, -1};
  int out_[2] = {-1, -1};
  std::optional<LineReader> reader_;
  std::thread thread_;
};

}  // namespace mcptest
