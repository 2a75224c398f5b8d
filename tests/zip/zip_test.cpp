/*
 * Checks the archive reader and writer against each other and against libzip used directly.
 * Archives are built in memory, by the writer or by libzip, and then read back to compare names,
 * order, sizes and compressed bytes. For damaged input, a good one-member archive is made first
 * and its header fields are overwritten in place, the local and the central copy alike, so that
 * the two agree on the false value. The reader must answer these with a ValueError, while a file
 * that cannot be opened gives an OSError.
 */
#include "lib/zip/zip.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstring>
#include <filesystem>

#include "lib/base/errors.h"
#include "lib/base/files.h"

namespace {

namespace fs = std::filesystem;
using zl::zip::Reader;
using zl::zip::Writer;

// Adds the members in the order given, which is not necessarily the order in which they end up in
// the archive.
std::string archive(std::initializer_list<std::pair<std::string, std::string>> members) {
  Writer w;
  for (const auto& [n, d] : members) w.add(n, d);
  return w.finish();
}

// Zip headers store numbers with the lowest byte first, so 200000 (0x30D40) becomes 40 0D 03 00.
// The four bytes are overwritten in place, so no later offset moves.
void put32(std::string& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Offsets of the local and central headers of the only member.
std::pair<std::size_t, std::size_t> headers(const std::string& b) {
  EXPECT_EQ(b.compare(0, 4, "PK\x03\x04"), 0);
  // Takes the first match as the central header, which holds only while the member's own data does
  // not contain the same four bytes.
  std::size_t central = b.find(std::string("PK\x01\x02", 4));
  EXPECT_NE(central, std::string::npos);
  return {0, central};
}

// The still-compressed bytes of a member, as libzip hands them out.
std::string compressed_of(const std::string& bytes, const std::string& name) {
  zip_error_t err;
  zip_error_init(&err);
  // The 0 leaves ownership of the buffer with the caller, so the bytes must outlive the opened
  // archive.
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &err);
  zip_error_fini(&err);
  EXPECT_NE(za, nullptr);
  zip_stat_t st;
  zip_stat(za, name.c_str(), 0, &st);
  // This flag makes libzip skip inflating, so the count to read is comp_size and not the unpacked
  // size.
  zip_file_t* f = zip_fopen(za, name.c_str(), ZIP_FL_COMPRESSED);
  std::string out(st.comp_size, '\0');
  EXPECT_EQ(zip_fread(f, out.data(), out.size()), static_cast<zip_int64_t>(out.size()));
  zip_fclose(f);
  // Closes the archive without writing and also frees the source, which the archive took over when
  // it was opened.
  zip_discard(za);
  return out;
}

TEST(ZipWriter, MimetypeFirstAndStoredWhateverTheOrderOfCalls) {
  std::string b = archive({{"a.xml", std::string(5000, 'a')},
                           {"mimetype", "application/hwp+zip"},
                           {"b.bin", "xyz"}});
  // A reader that sniffs the type finds it at the fixed place: name at 30,
  // uncompressed value right after it.
  ASSERT_GE(b.size(), 57u);
  // A local header has 30 fixed bytes, then the 8 of the name, so the value starts at 38 and its
  // 19 bytes end at 57. This works only if the member is stored, comes first and has no extra
  // field in between.
  EXPECT_EQ(b.substr(30, 8), "mimetype");
  EXPECT_EQ(b.substr(38, 19), "application/hwp+zip");

  Reader r = Reader::from_bytes(b);
  ASSERT_EQ(r.entries().size(), 3u);
  EXPECT_EQ(r.entries()[0].name, "mimetype");
  EXPECT_TRUE(r.entries()[0].stored);
  EXPECT_EQ(r.entries()[1].name, "a.xml");
  EXPECT_FALSE(r.entries()[1].stored);
  EXPECT_EQ(r.entries()[1].size, 5000u);
  EXPECT_LT(r.entries()[1].comp_size, 5000u);
  EXPECT_EQ(r.read("a.xml"), std::string(5000, 'a'));
  EXPECT_EQ(r.read("b.bin"), "xyz");
  EXPECT_THROW(r.read("absent"), zl::ValueError);
}

TEST(ZipWriter, CopyRawKeepsCompressedBytes) {
  // Compressed by a different writer (libzip at its fastest level) so that
  // recompressing would show.
  std::string text;
  // Numbered lines keep the text from being one plain repetition, so different compression levels
  // have room to give different bytes.
  for (int i = 0; i < 2000; ++i) text += "<hp:t>line " + std::to_string(i) + "</hp:t>";
  std::string src_bytes;
  {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* buf = zip_source_buffer_create(nullptr, 0, 0, &err);
    zip_t* za = zip_open_from_source(buf, ZIP_TRUNCATE, &err);
    // zip_close drops the archive's hold on the buffer. The extra reference keeps it alive so the
    // finished archive can be read out of it, and zip_source_free below gives that reference back.
    zip_source_keep(buf);
    zip_source_t* s = zip_source_buffer(za, text.data(), text.size(), 0);
    zip_int64_t i = zip_file_add(za, "Contents/section0.xml", s, 0);
    zip_set_file_compression(za, i, ZIP_CM_DEFLATE, 1);
    // libzip reads the member's data and compresses it only here, so the text has to live until
    // this call.
    ASSERT_EQ(zip_close(za), 0);
    zip_source_open(buf);
    zip_stat_t st;
    zip_source_stat(buf, &st);
    src_bytes.resize(st.size);
    zip_source_read(buf, src_bytes.data(), st.size);
    zip_source_close(buf);
    zip_source_free(buf);
    zip_error_fini(&err);
  }
  Reader src = Reader::from_bytes(src_bytes);
  Writer w;
  // The raw copy is queued before mimetype on purpose: mimetype must still come out first, which
  // puts the copy at index 1.
  w.copy_raw(src, src.entries()[0]);
  w.add("mimetype", "application/hwp+zip");
  std::string out = w.finish();

  Reader r = Reader::from_bytes(out);
  ASSERT_EQ(r.entries().size(), 2u);
  EXPECT_EQ(r.entries()[0].name, "mimetype");
  EXPECT_EQ(r.entries()[1].crc, src.entries()[0].crc);
  EXPECT_EQ(r.entries()[1].comp_size, src.entries()[0].comp_size);
  EXPECT_EQ(compressed_of(out, "Contents/section0.xml"),
            compressed_of(src_bytes, "Contents/section0.xml"));
  EXPECT_EQ(r.read("Contents/section0.xml"), text);

  // Stored alike: the raw copy, not the same text compressed anew, nor
  // another text; nor an entry of another name but the same bytes.
  EXPECT_TRUE(r.same_stored(r.entries()[1], src, src.entries()[0]));
  Reader again = Reader::from_bytes(archive({{"Contents/section0.xml", text}, {"other.xml", text + "!"}}));
  EXPECT_EQ(again.read("Contents/section0.xml"), text);
  // The name and text are equal here, but the bytes were compressed at another level, so the two
  // do not count as stored alike.
  EXPECT_FALSE(r.same_stored(r.entries()[1], again, *again.find("Contents/section0.xml")));
  EXPECT_FALSE(again.same_stored(*again.find("other.xml"), again, *again.find("Contents/section0.xml")));
  EXPECT_TRUE(again.same_stored(*again.find("other.xml"), again, *again.find("other.xml")));
}

TEST(ZipWriter, CompressedMimetypeIsWrittenStored) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* buf = zip_source_buffer_create(nullptr, 0, 0, &err);
  zip_t* za = zip_open_from_source(buf, ZIP_TRUNCATE, &err);
  zip_source_keep(buf);
  std::string m = "application/hwp+zip";
  // The source points into the string without copying it, so the string must stay unchanged until
  // zip_close.
  zip_int64_t i = zip_file_add(za, "mimetype", zip_source_buffer(za, m.data(), m.size(), 0), 0);
  zip_set_file_compression(za, i, ZIP_CM_DEFLATE, 9);
  ASSERT_EQ(zip_close(za), 0);
  zip_source_open(buf);
  zip_stat_t st;
  zip_source_stat(buf, &st);
  std::string bytes(st.size, '\0');
  zip_source_read(buf, bytes.data(), st.size);
  zip_source_close(buf);
  zip_source_free(buf);
  zip_error_fini(&err);

  Reader src = Reader::from_bytes(bytes);
  // Makes sure the input really is compressed; otherwise the test would pass without showing any
  // conversion.
  ASSERT_FALSE(src.entries()[0].stored);
  Writer w;
  // The exception to raw copying: a compressed mimetype is unpacked and written stored, because
  // its value has to be readable in place.
  w.copy_raw(src, src.entries()[0]);
  Reader r = Reader::from_bytes(w.finish());
  EXPECT_TRUE(r.entries()[0].stored);
  EXPECT_EQ(r.read("mimetype"), m);
}

TEST(ZipReader, LyingMemberIsRefused) {
  const std::string body(100000, 'x');  // inflates a long way from little
  const std::string good = archive({{"a.xml", body}});
  auto [local, central] = headers(good);
  // Shows that the untouched archive reads, so the refusals below come from the changed fields
  // alone.
  ASSERT_EQ(Reader::from_bytes(good).read("a.xml"), body);

  struct Case {
    const char* what;
    std::uint32_t size;  // declared unpacked size written into both headers
  };
  for (Case c : {Case{"declares less than it inflates to", 100},
                 Case{"declares more than it holds", 200000}}) {
    SCOPED_TRACE(c.what);
    std::string b = good;
    // The unpacked size stands at offset 22 of the local header and at 24 of the central one.
    put32(b, local + 22, c.size);
    put32(b, central + 24, c.size);
    Reader r = Reader::from_bytes(b);
    EXPECT_EQ(r.entries()[0].size, c.size);
    EXPECT_THROW(r.read("a.xml"), zl::ValueError);
    // Nothing past the declared size is ever handed out.
    std::uint64_t seen = 0;
    // Chunks may reach the callback before the error is found, so a caller must discard what it
    // got when this throws. With 100 declared, at most 100 of the 100000 bytes may arrive.
    EXPECT_THROW(r.read_chunks(r.entries()[0], [&](std::string_view p) { seen += p.size(); }),
                 zl::ValueError);
    EXPECT_LE(seen, c.size);
  }
  {
    SCOPED_TRACE("checksum does not match");
    std::string b = good;
    // Flipping one bit gives a checksum sure to differ from the right one, while both sizes stay
    // true.
    std::uint32_t crc = Reader::from_bytes(good).entries()[0].crc ^ 1u;
    put32(b, local + 14, crc);
    put32(b, central + 16, crc);
    EXPECT_THROW(Reader::from_bytes(b).read("a.xml"), zl::ValueError);
  }
}

TEST(ZipReader, StoredMemberLyingAboutItsSizeIsRefused) {
  Writer w;
  // The last argument turns compression off, so the data lies in the archive as it is.
  w.add("m.bin", std::string(1000, 'q'), false);
  std::string b = w.finish();
  auto [local, central] = headers(b);
  // Sizes of a stored member are also its compressed size; declare less of
  // both and the checksum of the full data.
  put32(b, local + 18, 10);
  // With both sizes set to 10 in both headers the entry is consistent in itself, and only the
  // checksum of the 1000 bytes gives it away.
  put32(b, local + 22, 10);
  put32(b, central + 20, 10);
  put32(b, central + 24, 10);
  EXPECT_THROW(Reader::from_bytes(b).read("m.bin"), zl::ValueError);
}

TEST(ZipReader, RefusesNonUtf8NamesAndNonArchives) {
  std::string b = archive({{"abc.xml", "x"}});
  auto [local, central] = headers(b);
  // Replace the name in both headers by bytes that are no UTF-8; clear the
  // UTF-8 flag so that the name is taken raw.
  for (std::size_t at : {local + 30, central + 46}) b[at] = '\xff';
  // The refusal comes when the archive is opened, before a member is asked for.
  EXPECT_THROW(Reader::from_bytes(b), zl::ValueError);

  EXPECT_THROW(Reader::from_bytes("not a zip at all"), zl::ValueError);
  EXPECT_THROW(Reader::from_bytes(""), zl::ValueError);
  // A path that cannot be opened is a system error, kept apart from the ValueError for bad
  // content.
  EXPECT_THROW(Reader::open("/nonexistent/zl-test.zip"), zl::OSError);
}

TEST(ZipReader, FileRoundTripAndEveryFixtureMemberReads) {
  zl::fs::TempDir tmp;
  fs::path p = tmp.path() / "t.zip";
  {
    // The writer gets a path here and so writes to a file, which must be closed before the reader
    // opens it.
    Writer w(p);
    w.add("mimetype", "application/hwp+zip");
    w.add("한글 이름.xml", "<a/>");
    w.close();
  }
  Reader r = Reader::open(p);
  ASSERT_NE(r.find("한글 이름.xml"), nullptr);
  EXPECT_EQ(r.read("한글 이름.xml"), "<a/>");

  int n = 0;
  for (const auto& f : fs::directory_iterator(ZL_FIXTURES_DIR)) {
    if (f.path().extension() != ".hwpx") continue;
    SCOPED_TRACE(f.path().string());
    Reader fx = Reader::open(f.path());
    // Reading checks more than the length: a wrong size or checksum would throw and fail the test.
    for (const auto& e : fx.entries()) EXPECT_EQ(fx.read(e).size(), e.size);
    ++n;
  }
  // Without this, a fixtures folder holding no matching file would let the loop pass with nothing
  // checked.
  EXPECT_GT(n, 0);
}

}  // namespace
