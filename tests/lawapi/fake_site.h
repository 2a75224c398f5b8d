// A fake law site for tests: an HTTPS server on 127.0.0.1 with a certificate
// authority and a server certificate made when the test starts. The client is
// pointed at it through the testing aids ZLBR_TEST_CONNECT_TO and ZLBR_TEST_CA.
#pragma once
#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fake {

struct Request {
  std::string method;
  std::string target;  // path and query as sent
  std::string host;    // the Host header
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string header(const std::string& name) const;  // case-insensitive, "" when absent
  std::string path() const;                            // target without the query
  std::string param(const std::string& key) const;     // decoded query parameter
};

struct Response {
  int status = 200;
  std::string reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int head_delay_ms = 0;   // wait before the head
  int chunk_delay_ms = 0;  // wait between body chunks
  size_t chunk = 65536;
};

using Handler = std::function<Response(const Request&)>;

class Site {
 public:
  // Names the certificate covers (the site hosts, a relay and an outsider).
  static std::vector<std::string> names();
  explicit Site(Handler h);
  ~Site();
  int port() const { return port_; }
  const std::filesystem::path& ca_file() const { return ca_file_; }
  // "host:443:127.0.0.1:port" for every name, comma-separated.
  std::string connect_to() const;
  std::vector<Request> requests();
  void clear();

 private:
  void serve(int fd);
  Handler handler_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::filesystem::path dir_, ca_file_;
  void* ctx_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::mutex mu_;
  std::vector<std::thread> workers_;
  std::vector<Request> seen_;
};

// Sets the testing aids so that the client reaches `site`, and restores the
// environment on destruction.
class Pointed {
 public:
  explicit Pointed(const Site& site);
  ~Pointed();
};

std::string url_decode(const std::string& s);

}  // namespace fake
