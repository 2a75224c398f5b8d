// The protected key file on Linux, in place of DPAPI: AES-256-GCM under a
// random master key of the user's own, kept in a file only the user can read
// in the user's data folder ($XDG_DATA_HOME, else ~/.local/share). A key file
// protected under another user's master key does not decrypt, as a DPAPI
// file of another Windows account does not. The key is never written, shown
// or logged in the clear; the read prints it to our parent, its only reader.
#include "standins/powershell/secret.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "lib/base/errors.h"
#include "lib/base/files.h"
#include "lib/base/process.h"
#include "lib/base/text.h"

namespace standin {
namespace {

namespace stdfs = std::filesystem;

constexpr unsigned char VERSION = 1;
constexpr std::size_t KEY_LEN = 32, NONCE_LEN = 12, TAG_LEN = 16;
constexpr const char AAD[] = "zelbrin law-api key v1";

int fail(const std::string& why) {
  std::fprintf(stderr, "powershell (stand-in): %s\n", why.c_str());
  return 1;
}

// Wipes a secret when it goes out of scope.
struct Secret {
  std::string bytes;
  ~Secret() {
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
  }
};

stdfs::path data_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  stdfs::path base = (xdg && *xdg && stdfs::path(xdg).is_absolute())
                         ? stdfs::path(xdg)
                         : zl::fs::home_dir() / ".local" / "share";
  return base / "zelbrin";
}

stdfs::path master_path() { return data_dir() / "law-oc.master"; }

// Reads the master key; refuses a file that others could read or that is
// not the user's own. Returns false when there is none.
bool read_master(Secret& key) {
  int fd = ::open(master_path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    throw zl::OSError(errno, "cannot open the master key");
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid() ||
      (st.st_mode & 077) != 0 || st.st_size != static_cast<off_t>(KEY_LEN)) {
    ::close(fd);
    throw zl::RuntimeError("the master key file is not private to this user");
  }
  key.bytes.assign(KEY_LEN, '\0');
  ssize_t n = ::read(fd, key.bytes.data(), KEY_LEN);
  ::close(fd);
  if (n != static_cast<ssize_t>(KEY_LEN)) throw zl::RuntimeError("the master key file is damaged");
  return true;
}

// The master key, made on first use. Two first uses at once agree on one key:
// each writes a private temporary file and only one can link it in place.
void master_key(Secret& key) {
  if (read_master(key)) return;
  stdfs::path dir = data_dir();
  stdfs::create_directories(dir);
  ::chmod(dir.c_str(), 0700);
  Secret fresh;
  fresh.bytes.assign(KEY_LEN, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(fresh.bytes.data()), KEY_LEN) != 1)
    throw zl::RuntimeError("no random bytes");
  stdfs::path tmp = dir / (".law-oc.master." + zl::fs::uuid4_hex());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw zl::OSError(errno, "cannot create the master key");
  bool ok = ::write(fd, fresh.bytes.data(), KEY_LEN) == static_cast<ssize_t>(KEY_LEN) &&
            ::fsync(fd) == 0;
  ::close(fd);
  if (ok && ::link(tmp.c_str(), master_path().c_str()) != 0 && errno != EEXIST) ok = false;
  ::unlink(tmp.c_str());
  if (!ok) throw zl::OSError(errno, "cannot store the master key");
  if (!read_master(key)) throw zl::RuntimeError("the master key vanished");
}

std::string hex(const std::string& bytes) {
  static const char* H = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += H[c >> 4];
    out += H[c & 15];
  }
  return out;
}

bool unhex(const std::string& text, std::string& out) {
  if (text.size() % 2) return false;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int a = zl::text::hex_value(text[i]), b = zl::text::hex_value(text[i + 1]);
    if (a < 0 || b < 0) return false;
    out += static_cast<char>(a * 16 + b);
  }
  return true;
}

struct Ctx {
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  ~Ctx() { EVP_CIPHER_CTX_free(c); }
};

std::string seal(const Secret& key, const std::string& plain) {
  std::string nonce(NONCE_LEN, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), NONCE_LEN) != 1)
    throw zl::RuntimeError("no random bytes");
  Ctx ctx;
  std::string ct(plain.size(), '\0'), tag(TAG_LEN, '\0');
  int n = 0, m = 0;
  auto u = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); };
  auto w = [](std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); };
  if (EVP_EncryptInit_ex(ctx.c, EVP_aes_256_gcm(), nullptr, u(key.bytes), u(nonce)) != 1 ||
      EVP_EncryptUpdate(ctx.c, nullptr, &n, reinterpret_cast<const unsigned char*>(AAD),
                        sizeof AAD - 1) != 1 ||
      EVP_EncryptUpdate(ctx.c, w(ct), &n, u(plain), static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.c, w(ct) + n, &m) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.c, EVP_CTRL_GCM_GET_TAG, TAG_LEN, w(tag)) != 1)
    throw zl::RuntimeError("encryption failed");
  return std::string(1, static_cast<char>(VERSION)) + nonce + ct + tag;
}

bool open_sealed(const Secret& key, const std::string& sealed, Secret& plain) {
  if (sealed.size() < 1 + NONCE_LEN + TAG_LEN || sealed[0] != static_cast<char>(VERSION))
    return false;
  std::string nonce = sealed.substr(1, NONCE_LEN);
  std::string ct = sealed.substr(1 + NONCE_LEN, sealed.size() - 1 - NONCE_LEN - TAG_LEN);
  std::string tag = sealed.substr(sealed.size() - TAG_LEN);
  Ctx ctx;
  plain.bytes.assign(ct.size(), '\0');
  int n = 0, m = 0;
  auto u = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); };
  return EVP_DecryptInit_ex(ctx.c, EVP_aes_256_gcm(), nullptr, u(key.bytes), u(nonce)) == 1 &&
         EVP_DecryptUpdate(ctx.c, nullptr, &n, reinterpret_cast<const unsigned char*>(AAD),
                           sizeof AAD - 1) == 1 &&
         EVP_DecryptUpdate(ctx.c, reinterpret_cast<unsigned char*>(plain.bytes.data()), &n, u(ct),
                           static_cast<int>(ct.size())) == 1 &&
         EVP_CIPHER_CTX_ctrl(ctx.c, EVP_CTRL_GCM_SET_TAG, TAG_LEN,
                             const_cast<char*>(tag.data())) == 1 &&
         EVP_DecryptFinal_ex(ctx.c, reinterpret_cast<unsigned char*>(plain.bytes.data()) + n,
                             &m) == 1;
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The desktop clipboard through xclip. "No text" (an empty clipboard, or one
// holding only a picture) is told apart from a clipboard we cannot reach.
enum class Clip { Text, NoText, Unreachable };

Clip clipboard_text(Secret& out) {
  zl::proc::Options opt;
  opt.timeout_s = 10;
  zl::proc::Result r;
  try {
    r = zl::proc::run({"xclip", "-selection", "clipboard", "-o", "-t", "UTF8_STRING"}, opt);
  } catch (const zl::Error&) {
    return Clip::Unreachable;
  }
  out.bytes = std::move(r.out);
  if (r.status == 0) return Clip::Text;
  if (r.err.find("not available") != std::string::npos) return Clip::NoText;
  return Clip::Unreachable;
}

// xclip hands the selection to a background copy of itself, which may take
// a moment to own it; done means another program already reads the new text.
bool set_clipboard(const std::string& text) {
  zl::proc::Options opt;
  opt.timeout_s = 10;
  opt.input = text;
  try {
    if (zl::proc::run({"xclip", "-selection", "clipboard", "-i"}, opt).status != 0) return false;
  } catch (const zl::Error&) {
    return false;
  }
  for (int i = 0; i < 100; ++i) {
    Secret now;
    if (clipboard_text(now) == Clip::Text && now.bytes == text) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace

int read_secret_file(const char*) {
  try {
    std::string file = env("ZLBR_SECRET_FILE");
    if (file.empty()) return fail("Get-Content: no path");
    std::string sealed;
    if (!unhex(zl::text::strip(zl::fs::read_file(file)), sealed))
      return fail("ConvertTo-SecureString: the key file is damaged");
    Secret key, plain;
    if (!read_master(key) || !open_sealed(key, sealed, plain))
      return fail("ConvertTo-SecureString: the key cannot be decrypted by this user");
    std::fwrite(plain.bytes.data(), 1, plain.bytes.size(), stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
    return 0;
  } catch (const std::exception& e) {
    return fail(std::string("Get-Content: ") + e.what());
  }
}

int save_secret_from_clipboard(const char*) {
  try {
    Secret clip;
    Clip c = clipboard_text(clip);
    if (c == Clip::Unreachable) return fail("Get-Clipboard: the clipboard cannot be read");
    Secret trimmed;
    trimmed.bytes = zl::text::strip(clip.bytes);
    if (c == Clip::NoText || zl::text::length(trimmed.bytes) < 2) return 3;
    std::string out = env("OC_OUT");
    if (out.empty()) return fail("Set-Content: no path");
    stdfs::path parent = stdfs::path(out).parent_path();
    if (!parent.empty()) stdfs::create_directories(parent);
    Secret key;
    master_key(key);
    zl::fs::write_atomic(out, hex(seal(key, trimmed.bytes)) + "\n");
    ::chmod(out.c_str(), 0600);
    if (!set_clipboard(" ")) return fail("Set-Clipboard: the clipboard cannot be written");
    return 0;
  } catch (const std::exception& e) {
    return fail(std::string("Set-Content: ") + e.what());
  }
}

}  // namespace standin
