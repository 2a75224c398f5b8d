/*
 * Runs a small HTTPS server inside the test process and steers the client to it. The Site
 * constructor makes a throwaway authority and server certificate, binds a loopback port and starts
 * an accept thread, which hands each connection to its own worker running serve(). A worker reads
 * one request, records it in seen_, asks the handler for the answer, sends it and closes. The
 * mutex mu_ guards seen_ and workers_, which these threads share with the test. A Pointed is built
 * after its Site, since it publishes the chosen port and the authority file through the
 * environment.
 */
#include "tests/lawapi/fake_site.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "lib/base/text.h"

namespace fake {
namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("fake site: ") + what);
}

// Returns a certificate that the caller must free. A null issuer makes it self-signed, and
// issuer_key must then be the private half of key. The authority has to exist first, because the
// server certificate takes its issuer name and authority key identifier from it.
X509* make_cert(EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key, const char* cn, long serial,
                bool ca, const std::string& san) {
  X509* x = X509_new();
  // The field counts from zero, so 2 means X.509 version 3, which extensions require.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
  // Starting an hour back keeps a small clock difference from making the certificate not yet
  // valid.
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 7 * 86400);
  X509_set_pubkey(x, key);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, issuer ? issuer : x, x, nullptr, nullptr, 0);
  auto add = [&](int nid, const std::string& value) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    check(ext != nullptr, "extension");
    // X509_add_ext stores a copy, so ext is still ours to free.
    X509_add_ext(x, ext, -1);
    X509_EXTENSION_free(ext);
  };
  if (ca) {
    add(NID_basic_constraints, "critical,CA:TRUE");
    add(NID_key_usage, "critical,keyCertSign,cRLSign");
    add(NID_subject_key_identifier, "hash");
  } else {
    add(NID_basic_constraints, "critical,CA:FALSE");
    add(NID_key_usage, "critical,digitalSignature");
    add(NID_ext_key_usage, "serverAuth");
    add(NID_subject_alt_name, san);
    add(NID_authority_key_identifier, "keyid");
  }
  // Signing comes last because the signature covers the fields and extensions set above.
  check(X509_sign(x, issuer_key, EVP_sha256()) > 0, "sign");
  return x;
}

// Bytes that arrive after end stay in buf, and serve() takes them as the start of the body. False
// means the peer closed, failed or stayed silent past the receive timeout.
bool read_until(SSL* ssl, std::string& buf, const std::string& end) {
  char tmp[4096];
  while (buf.find(end) == std::string::npos) {
    int n = SSL_read(ssl, tmp, sizeof tmp);
    if (n <= 0) return false;
    buf.append(tmp, n);
  }
  return true;
}

bool write_all(SSL* ssl, const std::string& s) {
  size_t off = 0;
  while (off < s.size()) {
    int n = SSL_write(ssl, s.data() + off, static_cast<int>(s.size() - off));
    if (n <= 0) return false;
    off += n;
  }
  return true;
}

void sleep_ms(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

// Turns "a+b%20c" into "a b c". A percent sign with fewer than two characters after it is copied
// as it stands.
std::string url_decode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string Request::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (zl::text::ascii_lower(k) == zl::text::ascii_lower(name)) return v;
  return "";
}

std::string Request::path() const { return target.substr(0, target.find('?')); }

// Pairs are split before decoding, so an encoded ampersand stays inside its value. The first match
// wins, and a missing key looks the same as an empty value.
std::string Request::param(const std::string& key) const {
  auto q = target.find('?');
  if (q == std::string::npos) return "";
  for (const auto& pair : zl::text::split(target.substr(q + 1), "&")) {
    auto eq = pair.find('=');
    if (eq != std::string::npos && pair.substr(0, eq) == key) return url_decode(pair.substr(eq + 1));
  }
  return "";
}

// Hosts the client must refuse are certified and rerouted too, so a request to one would arrive
// here and be recorded instead of failing on the network.
std::vector<std::string> Site::names() {
  return {"www.law.go.kr", "law.go.kr", "relay.test", "evil.example", "sub.www.law.go.kr"};
}

Site::Site(Handler h) : handler_(std::move(h)) {
  // A client that hangs up in the middle of an answer would otherwise end the whole test process
  // with SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  char tmpl[] = "/tmp/zl-fake-site-XXXXXX";
  check(mkdtemp(tmpl) != nullptr, "mkdtemp");
  dir_ = tmpl;

  EVP_PKEY* ca_key = EVP_EC_gen("P-256");
  EVP_PKEY* key = EVP_EC_gen("P-256");
  check(ca_key && key, "key");
  X509* ca = make_cert(ca_key, nullptr, ca_key, "Fake Test CA", 1, true, "");
  std::string san;
  for (const auto& n : names()) san += (san.empty() ? "DNS:" : ",DNS:") + n;
  X509* leaf = make_cert(key, ca, ca_key, "www.law.go.kr", 2, false, san);

  ca_file_ = dir_ / "ca.pem";
  FILE* f = std::fopen(ca_file_.c_str(), "w");
  check(f != nullptr, "ca file");
  PEM_write_X509(f, ca);
  std::fclose(f);

  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  check(SSL_CTX_use_certificate(ctx, leaf) == 1, "use cert");
  check(SSL_CTX_use_PrivateKey(ctx, key) == 1, "use key");
  ctx_ = ctx;
  X509_free(leaf);
  X509_free(ca);
  EVP_PKEY_free(key);
  EVP_PKEY_free(ca_key);

  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  check(listen_fd_ >= 0, "socket");
  int one = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // The port stays zero, which lets the kernel pick a free one; getsockname() below reads it back.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  check(bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0, "bind");
  check(listen(listen_fd_, 64) == 0, "listen");
  socklen_t len = sizeof addr;
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);

  // Started last, since the thread needs the listening socket and its workers need ctx_.
  acceptor_ = std::thread([this] {
    while (!stop_) {
      pollfd p{listen_fd_, POLLIN, 0};
      // The 50 ms limit lets the loop notice stop_ even when no client connects.
      if (poll(&p, 1, 50) <= 0) continue;
      int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      timeval tv{10, 0};
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      std::lock_guard<std::mutex> lock(mu_);
      workers_.emplace_back([this, fd] { serve(fd); });
    }
  });
}

Site::~Site() {
  stop_ = true;
  // Once the acceptor has ended no new worker can appear, so the list taken below is complete.
  acceptor_.join();
  close(listen_fd_);
  std::vector<std::thread> ws;
  {
    // The threads are joined outside the lock because serve() needs mu_ to record its request;
    // joining while holding it could deadlock.
    std::lock_guard<std::mutex> lock(mu_);
    ws.swap(workers_);
  }
  for (auto& w : ws) w.join();
  SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string Site::connect_to() const {
  std::string out;
  for (const auto& n : names())
    for (const char* p : {":443:", ":8443:"})
      out += (out.empty() ? "" : ",") + n + p + "127.0.0.1:" + std::to_string(port_);
  return out;
}

std::vector<Request> Site::requests() {
  std::lock_guard<std::mutex> lock(mu_);
  return seen_;
}

void Site::clear() {
  std::lock_guard<std::mutex> lock(mu_);
  seen_.clear();
}

void Site::serve(int fd) {
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
  SSL_set_fd(ssl, fd);
  std::string buf;
  if (SSL_accept(ssl) == 1 && read_until(ssl, buf, "\r\n\r\n")) {
    Request req;
    auto head_end = buf.find("\r\n\r\n");
    auto lines = zl::text::split(buf.substr(0, head_end), "\r\n");
    auto first = zl::text::split(lines[0], " ");
    if (first.size() >= 2) {
      req.method = first[0];
      req.target = first[1];
    }
    for (size_t i = 1; i < lines.size(); ++i) {
      // Splitting at the first colon keeps the port in a Host value such as law.go.kr:8443.
      auto c = lines[i].find(':');
      if (c == std::string::npos) continue;
      req.headers.emplace_back(lines[i].substr(0, c), zl::text::strip(lines[i].substr(c + 1)));
    }
    req.host = req.header("Host");
    std::string rest = buf.substr(head_end + 4);
    size_t want = 0;
    if (auto cl = req.header("Content-Length"); !cl.empty()) want = std::stoul(cl);
    char tmp[4096];
    while (rest.size() < want) {
      int n = SSL_read(ssl, tmp, sizeof tmp);
      if (n <= 0) break;
      rest.append(tmp, n);
    }
    req.body = rest;
    {
      // Recorded before the handler runs, so a client that has its answer finds its request
      // listed. The handler runs outside the lock, and several workers may call it at once.
      std::lock_guard<std::mutex> lock(mu_);
      seen_.push_back(req);
    }
    Response res = handler_(req);
    sleep_ms(res.head_delay_ms);
    std::string head = "HTTP/1.1 " + std::to_string(res.status) + " " + res.reason + "\r\n";
    bool has_type = false;
    for (const auto& [k, v] : res.headers) {
      head += k + ": " + v + "\r\n";
      if (zl::text::ascii_lower(k) == "content-type") has_type = true;
    }
    if (!has_type) head += "Content-Type: application/octet-stream\r\n";
    head += "Content-Length: " + std::to_string(res.body.size()) + "\r\nConnection: close\r\n\r\n";
    if (write_all(ssl, head)) {
      for (size_t off = 0; off < res.body.size(); off += res.chunk) {
        // The wait falls between pieces, not before the first: 40 bytes in chunks of 10 with 300
        // ms take about 900 ms. The chunk size must be above zero for off to advance.
        if (off > 0) sleep_ms(res.chunk_delay_ms);
        if (!write_all(ssl, res.body.substr(off, res.chunk))) break;
      }
    }
    SSL_shutdown(ssl);
  }
  SSL_free(ssl);
  // SSL_set_fd leaves ownership of the socket here, so SSL_free does not close it.
  close(fd);
}

Pointed::Pointed(const Site& site) {
  setenv("ZLBR_TEST_CONNECT_TO", site.connect_to().c_str(), 1);
  setenv("ZLBR_TEST_CA", site.ca_file().c_str(), 1);
  for (const char* v : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy",
                        "ALL_PROXY"})
    unsetenv(v);
}

Pointed::~Pointed() {
  unsetenv("ZLBR_TEST_CONNECT_TO");
  unsetenv("ZLBR_TEST_CA");
}

}  // namespace fake
