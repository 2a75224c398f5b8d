// ZIP archives. The reader lists entries without unpacking, and reads a
// member while never inflating past its declared size and checking its CRC
// (a member that lies about its size is refused). The writer puts
// "mimetype" first and stored, and can copy unchanged entries raw.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zl::zip {

struct Entry {
  std::string name;        // strict UTF-8 (a name that is not is refused at open)
  std::uint64_t size = 0;  // declared unpacked size
  std::uint64_t comp_size = 0;
  std::uint32_t crc = 0;
  bool stored = false;     // method 0
  std::int32_t method = 0;  // compression method as recorded
  std::uint64_t index = 0;
};

class Reader {
 public:
  // Reads the whole file into memory and releases it. Throws zl::OSError
  // when the file cannot be read, zl::ValueError when it is no ZIP archive.
  static Reader open(const std::filesystem::path& p);
  static Reader from_bytes(std::string bytes);
  ~Reader();
  Reader(Reader&&) noexcept;
  Reader& operator=(Reader&&) noexcept;

  const std::vector<Entry>& entries() const;
  const Entry* find(std::string_view name) const;  // first entry of that name
  // Member bytes. Throws zl::ValueError when the member inflates past its
  // declared size, is short, or fails its CRC.
  std::string read(const Entry& e) const;
  std::string read(std::string_view name) const;  // throws ValueError if absent
  // The member in pieces, as read() checks it; the check that fails (size,
  // CRC) throws after the pieces read so far were passed on, so a sink must
  // treat what it got as unproven until the call returns.
  void read_chunks(const Entry& e, const std::function<void(std::string_view)>& sink) const;
  // True when entry `e` of this archive and entry `f` of `other` are stored
  // alike: the same method, sizes and checksum and the same compressed
  // bytes, so that their members read the same (or fail alike). Reads only
  // the compressed bytes and proves nothing about them; false also when
  // they cannot be read.
  bool same_stored(const Entry& e, const Reader& other, const Entry& f) const;
  // The raw (still compressed) bytes of an entry, for copying unchanged.
  const std::string& bytes() const;

 private:
  Reader();
  struct Impl;
  std::unique_ptr<Impl> impl_;
  friend class Writer;
};

class Writer {
 public:
  Writer();  // in memory: take the archive with finish()
  explicit Writer(const std::filesystem::path& p);  // file written on close()
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  // Adds a member; "mimetype" is always written first and stored, whatever
  // the order of calls.
  // `data` is taken over (pass an rvalue to avoid a copy of a large part).
  void add(std::string_view name, std::string data, bool compress = true);
  // Copies an entry of `from` without recompressing it (its compressed
  // bytes, method and CRC unchanged). `from` must outlive close()/finish().
  void copy_raw(const Reader& from, const Entry& e);
  void close();  // writes the file; throws zl::OSError / zl::RuntimeError
  std::string finish();  // the archive bytes; throws zl::RuntimeError

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace zl::zip
