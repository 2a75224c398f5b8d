/*
 * Checks how law forms are named, typed, stored and catalogued. The first tests call the pure
 * helpers; the FormsTest ones call forms::fetch() with rows shaped like search results, let the
 * fake site serve law.files, and then inspect both the folder tree and the catalog on disk. The
 * library lives in the fixture's temporary folder, so each test starts with an empty one. A row's
 * link picks the file to serve, its serial number feeds the catalog key, and the first bytes of
 * the body decide the extension.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "lib/base/text.h"
#include "tests/lawapi/common.h"
#include "zelbrin/forms.h"

using fake::Json;
namespace stdfs = std::filesystem;

// Separators and control characters become spaces, runs of whitespace shrink to one, and outer
// dots and spaces go; if nothing is left, a fixed name steps in. Dots are replaced in pairs from
// the left, so three give a middle dot and a dot. Windows device names get an underscore, judged
// by the part before the first dot and without regard to case; CONSOLE, COM0 and LPT10 are not
// such names.
TEST(SafeName, MakesOnePathComponent) {
  const std::pair<std::string, std::string> cases[] = {
      {"건축 신고서", "건축 신고서"},
      {"a/b:c", "a b c"},
      {"a \t\u00a0\u3000 b", "a b"},
      {"a\x01" "b", "a b"},
      {"  .. . ", "이름없음"},
      {"", "이름없음"},
      {"..", "이름없음"},
      {"a..b", "a·b"},
      {"a...b", "a·.b"},
      {".hidden.", "hidden"},
      {"CON", "_CON"},
      {"con.txt", "_con.txt"},
      {"Lpt9.tar.gz", "_Lpt9.tar.gz"},
      {"COM\u00b9", "_COM\u00b9"},
      {"nul .hwp", "_nul .hwp"},
      {"CONSOLE", "CONSOLE"},
      {"COM0", "COM0"},
      {"LPT10", "LPT10"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(forms::safe_name(in), out) << in;

  std::string eighty;
  for (int i = 0; i < 80; ++i) eighty += "가";
  // The limit counts characters, not bytes: each of these letters takes three bytes in UTF-8.
  EXPECT_EQ(zl::text::length(forms::safe_name(eighty)), 60u);
  // Cutting the 61 characters to 60 leaves a space at the end, which is trimmed afterwards, so 59
  // remain.
  EXPECT_EQ(forms::safe_name(std::string(59, 'a') + " b"), std::string(59, 'a'));
  // The underscore counts towards the limit, so the prefixed name is cut again.
  EXPECT_EQ(forms::safe_name("CON", 3), "_CO");
}

// The last two digits are the branch and those before them the number: 001203 splits into 0012 and
// 03. A branch of 00 is left out, and a value of just two digits has number 0.
TEST(FormNumber, KindWordNumberAndBranch) {
  auto row = [](Json no) {
    Json r = Json::object({{"별표종류", "별지"}});
    // Null leaves the field out altogether, so a missing number is tested apart from an empty one;
    // both count as 0.
    if (!no.is_null()) r["별표번호"] = no;
    return r;
  };
  EXPECT_EQ(forms::_number_text(row("000100")), "별지1");
  EXPECT_EQ(forms::_number_text(row("001203")), "별지12의3");
  EXPECT_EQ(forms::_number_text(row("000402")), "별지4의2");
  EXPECT_EQ(forms::_number_text(row("12")), "별지0의12");
  EXPECT_EQ(forms::_number_text(row(nullptr)), "별지0");
  EXPECT_EQ(forms::_number_text(row("")), "별지0");
  EXPECT_THROW(forms::_number_text(row("00ab01")), zl::ValueError);
}

// An empty body and a start of just two bytes are both too little to recognise, so they fall back
// to bin.
TEST(KindOf, FirstBytes) {
  EXPECT_EQ(forms::_kind_of(fake::HWP_HEAD), "hwp");
  EXPECT_EQ(forms::_kind_of("PK\x03\x04"), "hwpx");
  EXPECT_EQ(forms::_kind_of("%PDF-1.4"), "pdf");
  EXPECT_EQ(forms::_kind_of(""), "bin");
  EXPECT_EQ(forms::_kind_of("\xD0\xCF"), "bin");
}

class FormsTest : public NetTest {
 protected:
  stdfs::path root;
  void SetUp() override {
    root = tmp.path() / "서식함";
    // Set before forms::init() so that the library and its catalog land under tmp.
    setenv("ZLBR_FORMS_DIR", root.c_str(), 1);
    forms::init();
    NetTest::SetUp();
  }
  void TearDown() override {
    unsetenv("ZLBR_FORMS_DIR");
    NetTest::TearDown();
  }
  // Number 000102 becomes 별지1의2 in the file names expected below. The default link asks for
  // law.files["1"], which a test fills before it fetches.
  Json row(const std::string& serial, const std::string& link = "/LSW/flDownload.do?flSeq=1") {
    Json r = Json::object();
    r["별표일련번호"] = serial;
    r["관련법령명"] = "건축법 시행규칙";
    r["별표명"] = "건축 신고서";
    r["별표번호"] = "000102";
    r["별표종류"] = "별지";
    r["공포일자"] = "20240101";
    r["소관부처명"] = "국토교통부";
    r["별표서식파일링크"] = link;
    return r;
  }
  // Parses the file anew on each call, so a copy held from before a fetch does not show the new
  // state.
  Json catalog() { return zl::json::parse(zl::fs::read_file(forms::CATALOG)); }
};

TEST_F(FormsTest, DownloadedFormIsFiledNamedTypedAndCatalogued) {
  law.files["1"] = fake::HWP_HEAD + "rest of the file";
  auto recs = forms::fetch({row("77001")}, "미분류");
  ASSERT_EQ(recs.size(), 1u);
  const auto& r = recs[0];
  const std::string rel = "미분류/건축법 시행규칙/별지1의2_건축 신고서_77001.hwp";
  // Comparing dumps also pins the order of the fields. The received date is copied from the record
  // itself, since it depends on when the test runs.
  EXPECT_EQ(r.dump(), Json::object({{"카테고리", "미분류"},
                                    {"구분", "법령"},
                                    {"법령명", "건축법 시행규칙"},
                                    {"소관부처", "국토교통부"},
                                    {"별표종류", "별지"},
                                    {"번호", "별지1의2"},
                                    {"서식명", "건축 신고서"},
                                    {"공포일자", "20240101"},
                                    {"별표일련번호", "77001"},
                                    {"원본", rel},
                                    {"원본형식", "hwp"},
                                    {"출처", "https://www.law.go.kr/LSW/flDownload.do?flSeq=1"},
                                    {"받은날", r["받은날"]}})
                          .dump());
  EXPECT_EQ(zl::fs::read_file(root / rel), fake::HWP_HEAD + "rest of the file");
  auto cat = catalog();
  EXPECT_EQ(cat["forms"]["법령:77001"], r);
  std::string text = zl::fs::read_file(forms::CATALOG);
  // The twelve characters show an indent of one space, and the last check shows that the file ends
  // without a newline.
  EXPECT_EQ(text.substr(0, 12), "{\n \"forms\": ");
  EXPECT_NE(text.find("건축"), std::string::npos) << "Korean text is kept as itself";
  EXPECT_NE(text.back(), '\n');

  // The same form again, now as HWPX: one entry, still first, new file.
  law.files["1"] = "PK\x03\x04 zip";
  Json other = row("88");
  // A second form is stored in between, so the refetched entry is seen to keep its place instead
  // of moving to the end.
  forms::fetch({other}, "미분류");
  auto again = forms::fetch({row("77001")}, "미분류");
  EXPECT_EQ(again[0]["원본"], "미분류/건축법 시행규칙/별지1의2_건축 신고서_77001.hwpx");
  // A form that is already HWPX names its own file in the hwpx field.
  EXPECT_EQ(again[0]["hwpx"], again[0]["원본"]);
  cat = catalog();
  ASSERT_EQ(cat["forms"].size(), 2u);
  EXPECT_EQ(cat["forms"].begin().key(), "법령:77001");
  EXPECT_EQ(cat["forms"]["법령:77001"]["원본형식"], "hwpx");
  // No temporary files stay behind.
  for (const auto& e : stdfs::recursive_directory_iterator(root))
    EXPECT_EQ(e.path().string().find(".download"), std::string::npos) << e.path();
}

TEST_F(FormsTest, NamesSerialsAndRowsWithoutFiles) {
  law.files["1"] = "%PDF-1.5";
  law.files["2"] = "";
  Json odd = row("A-12/3");
  odd["별표명"] = "서류: 목록/사본";
  odd["관련법령명"] = "..";
  auto recs = forms::fetch({odd}, "CON");
  // The file name keeps just the digits of the serial, A-12/3 giving 123, while the catalog key
  // below keeps it unchanged. The category and the law name pass through the same cleaning as the
  // title.
  EXPECT_EQ(recs[0]["원본"], "_CON/이름없음/별지1의2_서류 목록 사본_123.pdf");
  EXPECT_TRUE(catalog()["forms"].contains("법령:A-12/3"));

  // Without a serial the file name has no suffix and the catalog key uses the resolved path of the
  // file instead. The missing law name is recorded as empty, though its folder gets the fallback
  // name.
  Json no_serial = row("", "/LSW/flDownload.do?flSeq=2");
  no_serial.erase("관련법령명");
  auto bin = forms::fetch({no_serial}, "미분류", "법령");
  EXPECT_EQ(bin[0]["원본"], "미분류/이름없음/별지1의2_건축 신고서.bin");
  EXPECT_EQ(bin[0]["법령명"], "");
  auto full = zl::fs::resolve(root / "미분류/이름없음/별지1의2_건축 신고서.bin").string();
  EXPECT_TRUE(catalog()["forms"].contains("법령:" + full));

  // With the first link empty the PDF link is used, and the 15 digits of the serial are cut to 12
  // in the file name.
  Json digits = row("123456789012345");
  digits["별표서식파일링크"] = "";
  digits["별표서식PDF파일링크"] = "/LSW/flDownload.do?flSeq=1";
  EXPECT_EQ(forms::fetch({digits}, "x")[0]["원본"], "x/건축법 시행규칙/별지1의2_건축 신고서_123456789012.pdf");

  // With no link at all the caller gets a notice in place of a record. The folder is still
  // created, but the catalog stays the same byte for byte.
  Json none = row("5", "");
  auto before = zl::fs::read_file(forms::CATALOG);
  auto notice = forms::fetch({none}, "새 폴더");
  EXPECT_EQ(notice[0].dump(), R"({"이름":"건축 신고서","상태":"파일 없음"})");
  EXPECT_TRUE(stdfs::is_directory(root / "새 폴더" / "건축법 시행규칙"));
  EXPECT_EQ(zl::fs::read_file(forms::CATALOG), before);
}

TEST_F(FormsTest, FailuresLeaveTheCatalogAlone) {
  // An unreadable catalog fails before anything is downloaded.
  stdfs::create_directories(root);
  zl::fs::write_file(forms::CATALOG, "{broken");
  law.files["1"] = "PK";
  EXPECT_THROW(forms::fetch({row("1")}, "c"), zl::ValueError);
  EXPECT_TRUE(site->requests().empty());

  // A failed download writes no file and no entry.
  zl::fs::write_file(forms::CATALOG, R"({"forms": {}, "note": "kept"})");
  // The first link is well formed but has no file behind it, so the site call fails; the second is
  // refused as a link. The unrelated note must survive both.
  EXPECT_THROW(forms::fetch({row("1", "/LSW/flDownload.do?flSeq=404")}, "c"), zl::OSError);
  EXPECT_THROW(forms::fetch({row("1", "http://elsewhere/x")}, "c"), zl::ValueError);
  EXPECT_EQ(catalog().dump(), R"({"forms":{},"note":"kept"})");
  for (const auto& e : stdfs::recursive_directory_iterator(root))
    EXPECT_FALSE(e.is_regular_file() && e.path().filename() != "catalog.json") << e.path();

  // A catalog without its forms map is refused with a sentence.
  zl::fs::write_file(forms::CATALOG, R"({"other": 1})");
  EXPECT_THROW(forms::fetch({row("1")}, "c"), zl::ValueError);
  // The catalog is still the one without forms, which alone would give a ValueError; the different
  // exception shows that the unknown kind is noticed first.
  EXPECT_THROW(forms::fetch({row("1")}, "c", "law"), std::out_of_range);
}

// The link sits exactly where the law's folder would go, so the path looks right by name and
// leaves the library once resolved.
TEST_F(FormsTest, LinkedFolderOutsideTheLibraryIsRefused) {
  stdfs::create_directories(root / "c");
  stdfs::create_directories(tmp.path() / "outside");
  stdfs::create_directory_symlink(tmp.path() / "outside", root / "c" / "건축법 시행규칙");
  law.files["1"] = "PK";
  EXPECT_EQ(fails<zl::ValueError>([&] { forms::fetch({row("1")}, "c"); }),
            "서식함 밖으로 저장하려는 경로");
  EXPECT_TRUE(stdfs::is_empty(tmp.path() / "outside"));
}

TEST_F(FormsTest, OverlappingDownloadsKeepEveryEntryAndWholeFiles) {
  // About 3 MB each makes the downloads likely to overlap and lets a partly written file show up
  // in the comparison below.
  std::string big = "PK" + std::string(3000000, 'z');
  // Filled before the threads start, because the server's workers read this map while they run.
  for (int i = 0; i < 4; ++i) law.files[std::to_string(i)] = big;
  std::vector<std::thread> threads;
  std::mutex mu;
  std::vector<std::string> errors;
  for (int i = 0; i < 24; ++i) {
    threads.emplace_back([&, i] {
      // Three calls each fetch the same four forms (same name and serial);
      // twelve more fetch forms of their own.
      int serial = i < 12 ? 100 + i % 4 : 200 + i;
      Json r = row(std::to_string(serial), "/LSW/flDownload.do?flSeq=" + std::to_string(i % 4));
      r["별표명"] = "서식 " + std::to_string(serial);
      try {
        forms::fetch({r}, "동시");
      } catch (const std::exception& e) {
        // Exceptions are collected here because one that escaped a thread would end the whole
        // process.
        std::lock_guard<std::mutex> lock(mu);
        errors.push_back(e.what());
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_TRUE(errors.empty()) << errors.front();
  // Threads 0 to 11 share serials 100 to 103 and threads 12 to 23 use 212 to 223, so 4 + 12 = 16
  // entries. Fewer would mean that one writer had overwritten another's entry.
  EXPECT_EQ(catalog()["forms"].size(), 16u);
  int files = 0;
  for (const auto& e : stdfs::recursive_directory_iterator(root / "동시")) {
    if (!e.is_regular_file()) continue;
    ++files;
    // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of content.
    EXPECT_TRUE(zl::fs::read_file(e.path()) == big) << e.path();
  }
  // The same 16 as in the catalog, so neither duplicates nor temporary files remain.
  EXPECT_EQ(files, 16);
}
