// The input gate's file handle on Windows (lib/base/handle_win.cpp): a file
// opened once with its UTF-16 name, named by the final path of that handle,
// examined and read through it, also while another program holds it open.
//
// Wine makes no Windows links; the links in data/ are this machine's own,
// which wine follows as Windows follows links and junctions.
#include <gtest/gtest.h>

#include "lib/base/winapi.h"

#include <cerrno>
#include <string>

#include "lib/base/errors.h"
#include "lib/base/files.h"
#include "lib/base/handle.h"
#include "zelbrin/mcp_server/publish.h"

namespace fs = std::filesystem;

namespace {

const fs::path DATA = ZL_TEST_DATA_DIR;
// data/한글 폴더/서식.hwpx: a CR LF and a NUL in it, read as bytes.
const std::string FORM_BYTES("첫 줄\r\n\0둘째 줄\n", 21);

int open_error(const fs::path& p) {
  try {
    zl::fs::ReadHandle h(p);
  } catch (const zl::OSError& e) {
    return e.code;
  }
  return 0;
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace

TEST(ReadHandle, HangulPathReadThroughTheHandle) {
  zl::fs::TempDir t("zlw-");
  const fs::path dir = t.path() / "한글 폴더";
  fs::create_directory(dir);
  const fs::path p = dir / "서식 (1).hwpx";
  zl::fs::write_file(p, FORM_BYTES);

  zl::fs::ReadHandle h(p);
  EXPECT_EQ(h.real_path(), zl::fs::resolve(p));
  EXPECT_EQ(h.real_path().filename().string(), "서식 (1).hwpx");
  EXPECT_TRUE(h.is_regular());
  EXPECT_EQ(h.size(), FORM_BYTES.size());
  EXPECT_EQ(h.read(1 << 20), FORM_BYTES);
  // Each read starts at the beginning and stops at `most`.
  EXPECT_EQ(h.read(7), FORM_BYTES.substr(0, 7));
  EXPECT_EQ(h.read(0), "");

  // A file another program holds open for writing (the word processor, a
  // sync client) is read all the same, as the program's own reader reads it.
  const std::wstring w = zl::win32::wide(p.string());
  HANDLE writer = ::CreateFileW(w.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE) << ::GetLastError();
  {
    zl::fs::ReadHandle held(p);
    EXPECT_TRUE(held.is_regular());
    EXPECT_EQ(held.real_path(), zl::fs::resolve(p));
    EXPECT_EQ(held.read(1 << 20), FORM_BYTES);
    EXPECT_EQ(zl::fs::read_file(p), FORM_BYTES);
  }
  ::CloseHandle(writer);
}

TEST(ReadHandle, LinksAreNamedByWhatTheyReach) {
  // A link to a file: the handle names the file itself, so the gate judges
  // the place of the target, not of the link.
  zl::fs::ReadHandle link(DATA / "서식 링크.hwpx");
  EXPECT_EQ(link.real_path(), zl::fs::resolve(DATA / "한글 폴더" / "서식.hwpx"));
  EXPECT_TRUE(link.is_regular());
  EXPECT_EQ(link.read(100), FORM_BYTES);

  // A folder, directly or through a link, opens and is no regular file (the
  // gate refuses it as missing).
  for (const fs::path& folder : {DATA / "한글 폴더", DATA / "폴더 링크"}) {
    zl::fs::ReadHandle h(folder);
    EXPECT_FALSE(h.is_regular()) << folder;
    EXPECT_EQ(h.real_path(), zl::fs::resolve(DATA / "한글 폴더")) << folder;
  }
  zl::fs::ReadHandle through(DATA / "폴더 링크" / "서식.hwpx");
  EXPECT_EQ(through.real_path(), zl::fs::resolve(DATA / "한글 폴더" / "서식.hwpx"));
}

TEST(ReadHandle, ErrorsInThePosixTerms) {
  // The codes the gate turns into "not found" (ENOENT, ENOTDIR, ELOOP).
  EXPECT_EQ(open_error(DATA / "없는 서식.hwpx"), ENOENT);
  EXPECT_EQ(open_error(DATA / "없는 폴더" / "서식.hwpx"), ENOENT);
  EXPECT_EQ(open_error(DATA / "끊긴 링크.hwpx"), ENOENT);
  const int loop = open_error(DATA / "고리.hwpx");
  EXPECT_TRUE(loop == ELOOP || loop == ENOENT) << loop;
  // A device is no regular file.
  zl::fs::ReadHandle nul(fs::path("NUL"));
  EXPECT_FALSE(nul.is_regular());
}

TEST(ReadHandle, NamesCountUtf16Units) {
  // A Windows name holds 255 UTF-16 units: a Hangul syllable is one, a
  // character past U+FFFF two, whatever their UTF-8 length.
  const std::string emoji = "\U0001F600";
  EXPECT_EQ(zl::fs::name_units("서식.hwpx"), 7u);
  EXPECT_EQ(zl::fs::name_units(emoji + "a"), 3u);
  EXPECT_EQ(zl::fs::fit_name(repeat("가", 300), ".hwpx"), repeat("가", 250));
  EXPECT_EQ(zl::fs::fit_name(repeat(emoji, 200), ".hwpx"), repeat(emoji, 125));
  EXPECT_EQ(mcp_server::_fit_name(repeat("가", 100), ".hwp"), repeat("가", 100) + ".hwp");
}
