/*
 * Reads and writes ZIP archives held in memory, on top of libzip. A reader keeps the archive
 * bytes, the libzip handle over them and an entry list built at open; lookups use that list, and
 * member reads go back to the handle by entry index. A writer only queues items, and the archive
 * is built in one pass when finish() runs, which close() calls before it writes the file. Raw
 * copies hold the source reader's handle, so that reader has to live until then. libzip failures
 * turn into exceptions, with handles and sources released on the way out.
 */
#include "lib/zip/zip.h"

#include <zip.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "lib/base/errors.h"
#include "lib/base/files.h"
#include "lib/base/text.h"

namespace zl::zip {

namespace {

constexpr std::string_view MIMETYPE = "mimetype";
constexpr std::size_t CHUNK = 64 * 1024;

// Copies the text, because libzip's pointer dies with the error object; callers build the string
// before zip_error_fini.
std::string zip_error_text(zip_error_t* e) {
  const char* s = zip_error_strerror(e);
  return s ? s : "unknown error";
}

// The error lives inside the archive, so this must run before zip_discard.
std::string archive_error(zip_t* za) { return zip_error_text(zip_get_error(za)); }

// CRC-32 (IEEE 802.3), the checksum ZIP members carry: zlib's, which
// works on several bytes a step (a table lookup per byte was a tenth of a
// fill's time).
std::uint32_t crc32_update(std::uint32_t crc, const char* data, std::size_t n) {
  return static_cast<std::uint32_t>(::crc32_z(crc, reinterpret_cast<const Bytef*>(data), n));
}

}  // namespace

// ---------------------------------------------------------------------------
struct Reader::Impl {
  // Has to stay put while za is open, since libzip reads straight from it. Moving a Reader moves
  // only the pointer to Impl, so even a short string stored inside the object keeps its address.
  std::string bytes;
  zip_t* za = nullptr;
  std::vector<Entry> entries;

  ~Impl() {
    // Runs before the members are destroyed, so the handle goes while the bytes still exist.
    if (za) zip_discard(za);
  }
};

Reader::Reader() : impl_(std::make_unique<Impl>()) {}
Reader::~Reader() = default;
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;

Reader Reader::open(const std::filesystem::path& p) {
  return from_bytes(zl::fs::read_file(p));
}

Reader Reader::from_bytes(std::string bytes) {
  Reader r;
  Impl& m = *r.impl_;
  m.bytes = std::move(bytes);
  // libzip takes an empty source for a new, empty archive.
  if (m.bytes.empty()) throw ValueError("ZIP 압축 파일이 아니거나 손상되었습니다.");
  zip_error_t err;
  zip_error_init(&err);
  // The buffer source does not own the bytes: they live in Impl, which
  // outlives the archive handle.
  zip_source_t* src = zip_source_buffer_create(m.bytes.data(), m.bytes.size(), 0, &err);
  if (!src) {
    std::string why = zip_error_text(&err);
    zip_error_fini(&err);
    throw RuntimeError("zip source: " + why);
  }
  m.za = zip_open_from_source(src, ZIP_RDONLY, &err);
  if (!m.za) {
    // A failed open leaves the source with us; after a successful one the archive owns it.
    zip_source_free(src);
    zip_error_fini(&err);
    throw ValueError("ZIP 압축 파일이 아니거나 손상되었습니다.");
  }
  zip_error_fini(&err);

  zip_int64_t n = zip_get_num_entries(m.za, 0);
  m.entries.reserve(static_cast<std::size_t>(n < 0 ? 0 : n));
  // One bad entry refuses the whole archive. The throws below need no cleanup, as r's destructor
  // discards the handle.
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(m.za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) != 0)
      throw ValueError("ZIP 압축 파일의 항목 목록이 손상되었습니다.");
    const char* raw = zip_get_name(m.za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (!raw) throw ValueError("ZIP 압축 파일의 항목 목록이 손상되었습니다.");
    std::string name(raw);
    if (!zl::text::is_valid_utf8(name))
      throw ValueError("ZIP 압축 파일에 UTF-8이 아닌 항목 이름이 있습니다.");
    Entry e;
    e.name = std::move(name);
    // A field libzip does not report counts as 0. With size 0, a member that does hold data is
    // refused when read.
    e.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    e.comp_size = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
    e.crc = (st.valid & ZIP_STAT_CRC) ? st.crc : 0;
    e.method = (st.valid & ZIP_STAT_COMP_METHOD) ? st.comp_method : 0;
    e.stored = e.method == ZIP_CM_STORE;
    e.index = static_cast<std::uint64_t>(i);
    m.entries.push_back(std::move(e));
  }
  return r;
}

const std::vector<Entry>& Reader::entries() const { return impl_->entries; }

// Exact, case-sensitive linear search. The pointer aims into the entry list and lives as long as
// that list, also when the Reader is moved.
const Entry* Reader::find(std::string_view name) const {
  for (const Entry& e : impl_->entries)
    if (e.name == name) return &e;
  return nullptr;
}

const std::string& Reader::bytes() const { return impl_->bytes; }

std::string Reader::read(std::string_view name) const {
  const Entry* e = find(name);
  if (!e) throw ValueError("ZIP 압축 파일에 항목이 없습니다: " + std::string(name));
  return read(*e);
}

void Reader::read_chunks(const Entry& e, const std::function<void(std::string_view)>& sink) const {
  const std::string bad = "ZIP 항목을 읽을 수 없습니다(손상됨): " + e.name;
  zip_file_t* f = zip_fopen_index(impl_->za, e.index, 0);
  if (!f) throw ValueError(bad);
  // Never inflate past the declared size: ask for at most one byte more
  // than declared, which is enough to see that a member lies.
  const std::uint64_t limit = e.size + 1;
  std::uint64_t total = 0;
  std::uint32_t crc = 0;
  bool failed = false;
  std::string buf(CHUNK, '\0');
  try {
    while (total < limit) {
      std::uint64_t want = std::min<std::uint64_t>(CHUNK, limit - total);
      zip_int64_t got = zip_fread(f, buf.data(), want);
      if (got < 0) {
        failed = true;
        break;
      }
      if (got == 0) break;
      total += static_cast<std::uint64_t>(got);
      if (total > e.size) {
        failed = true;  // the member lies about its size
        break;
      }
      crc = crc32_update(crc, buf.data(), static_cast<std::size_t>(got));
      sink(std::string_view(buf.data(), static_cast<std::size_t>(got)));
    }
  } catch (...) {
    zip_fclose(f);
    throw;
  }
  zip_fclose(f);
  if (failed || total != e.size || crc != e.crc) throw ValueError(bad);
}

// Compares the recorded fields first, so most differences cost no reading, then walks both
// compressed streams in step.
bool Reader::same_stored(const Entry& e, const Reader& other, const Entry& f) const {
  if (e.method != f.method || e.size != f.size || e.comp_size != f.comp_size || e.crc != f.crc) return false;
  zip_file_t* a = zip_fopen_index(impl_->za, e.index, ZIP_FL_COMPRESSED);
  zip_file_t* b = a ? zip_fopen_index(other.impl_->za, f.index, ZIP_FL_COMPRESSED) : nullptr;
  bool same = a && b;
  std::string ba(CHUNK, '\0'), bb(CHUNK, '\0');
  std::uint64_t left = e.comp_size;
  while (same && left > 0) {
    const std::uint64_t want = std::min<std::uint64_t>(CHUNK, left);
    const zip_int64_t ga = zip_fread(a, ba.data(), want);
    const zip_int64_t gb = zip_fread(b, bb.data(), want);
    // Unequal read lengths count as a difference, and so does an end or error before comp_size
    // bytes are through. Equal short reads are fine, as left drops by what was really read.
    same = ga > 0 && ga == gb && std::memcmp(ba.data(), bb.data(), static_cast<std::size_t>(ga)) == 0;
    if (same) left -= static_cast<std::uint64_t>(ga);
  }
  if (a) zip_fclose(a);
  if (b) zip_fclose(b);
  return same;
}

std::string Reader::read(const Entry& e) const {
  std::string out;
  // The declared size is only a hint until the member proved it.
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(e.size, 16u << 20)));
  read_chunks(e, [&out](std::string_view c) { out.append(c); });
  return out;
}

// ---------------------------------------------------------------------------
struct Writer::Impl {
  std::filesystem::path path;
  bool to_file = true;
  struct Item {
    std::string name;
    std::string data;
    bool compress = true;
    zip_t* from = nullptr;  // raw copy from this (reader's) archive
    std::uint64_t index = 0;
    std::int32_t method = 0;  // of the raw copy
  };
  std::vector<Item> items;
  bool closed = false;
  static void add_item(zip_t* za, const Item& it, bool first_mimetype);
};

Writer::Writer() : impl_(std::make_unique<Impl>()) { impl_->to_file = false; }

Writer::Writer(const std::filesystem::path& p) : impl_(std::make_unique<Impl>()) {
  impl_->path = p;
}

Writer::~Writer() = default;

void Writer::add(std::string_view name, std::string data, bool compress) {
  impl_->items.push_back({std::string(name), std::move(data), compress, nullptr, 0, 0});
}

void Writer::copy_raw(const Reader& from, const Entry& e) {
  if (e.name == MIMETYPE && !e.stored) {
    // "mimetype" must be stored; a compressed one is re-written.
    add(e.name, from.read(e), false);
    return;
  }
  // Only the handle and index are kept, so `e` must come from `from`, and damage in the member
  // does not show here.
  impl_->items.push_back({e.name, {}, true, from.impl_->za, e.index, e.method});
}

void Writer::Impl::add_item(zip_t* za, const Item& it, bool first_mimetype) {
  zip_source_t* src = nullptr;
  if (it.from) {
    src = zip_source_zip(za, it.from, it.index, ZIP_FL_COMPRESSED, 0, -1);
  } else {
    // The 0 leaves the data with the item, which therefore has to stay unchanged until zip_close
    // has read it.
    src = zip_source_buffer(za, it.data.data(), it.data.size(), 0);
  }
  if (!src) throw RuntimeError("zip write: " + archive_error(za));
  // No overwrite flag is given, so a second member of the same name fails here and finish()
  // throws.
  zip_int64_t idx = zip_file_add(za, it.name.c_str(), src, ZIP_FL_ENC_UTF_8);
  if (idx < 0) {
    zip_source_free(src);
    throw RuntimeError("zip write " + it.name + ": " + archive_error(za));
  }
  // A raw copy keeps its method, so that libzip passes the bytes through
  // (left at the default, a stored member would be deflated).
  const zip_int32_t method = it.from ? it.method
                             : (first_mimetype || !it.compress) ? ZIP_CM_STORE
                                                                : ZIP_CM_DEFLATE;
  // Level 6: the usual trade of size for speed (libzip would take 9).
  const zip_uint32_t level = method == ZIP_CM_DEFLATE && !it.from ? 6 : 0;
  // The archive owns src by now, so a failure here must not free it.
  if (zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), method, level) != 0)
    throw RuntimeError("zip write " + it.name + ": " + archive_error(za));
}

std::string Writer::finish() {
  if (impl_->closed) throw RuntimeError("zip writer already closed");
  // Set before any work, so a failed finish() cannot be repeated either.
  impl_->closed = true;
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* buf = zip_source_buffer_create(nullptr, 0, 0, &err);
  if (!buf) {
    std::string why = zip_error_text(&err);
    zip_error_fini(&err);
    throw RuntimeError("zip writer: " + why);
  }
  zip_t* za = zip_open_from_source(buf, ZIP_TRUNCATE, &err);
  if (!za) {
    zip_source_free(buf);
    std::string why = zip_error_text(&err);
    zip_error_fini(&err);
    throw RuntimeError("zip writer: " + why);
  }
  zip_error_fini(&err);
  // The archive owns one reference and this adds ours. Without it zip_close would free the buffer
  // that holds the result; each path below gives ours back with zip_source_free.
  zip_source_keep(buf);  // read the result back after zip_close

  std::string out;
  try {
    // "mimetype" first (the first one given), then the rest in order.
    const Impl::Item* mime = nullptr;
    for (const auto& it : impl_->items)
      if (it.name == MIMETYPE) {
        mime = &it;
        break;
      }
    if (mime) Impl::add_item(za, *mime, true);
    // Compared by address, not by name, so exactly the item already written is skipped.
    for (const auto& it : impl_->items)
      if (&it != mime) Impl::add_item(za, it, false);
    if (zip_close(za) != 0) throw RuntimeError("zip write: " + archive_error(za));
    // zip_close freed the handle; clearing it keeps the catch block from discarding it again.
    za = nullptr;

    if (zip_source_open(buf) != 0) throw RuntimeError("zip writer: cannot reopen buffer");
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(buf, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
      zip_source_close(buf);
      throw RuntimeError("zip writer: cannot size buffer");
    }
    out.resize(static_cast<std::size_t>(st.size));
    zip_int64_t got = zip_source_read(buf, out.data(), st.size);
    zip_source_close(buf);
    if (got < 0 || static_cast<zip_uint64_t>(got) != st.size)
      throw RuntimeError("zip writer: short read of buffer");
  } catch (...) {
    if (za) zip_discard(za);
    zip_source_free(buf);
    throw;
  }
  zip_source_free(buf);
  return out;
}

void Writer::close() {
  if (!impl_->to_file) throw RuntimeError("zip writer has no path; use finish()");
  // The archive is complete in memory before the path is touched, so a failed build leaves an
  // existing file as it was.
  std::string bytes = finish();
  zl::fs::write_file(impl_->path, bytes);
}

}  // namespace zl::zip
