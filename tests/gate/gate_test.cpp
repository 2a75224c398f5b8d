#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lib/base/errors.h"
#include "lib/base/files.h"
#include "lib/zip/zip.h"
#include "tests/integrity/archives.h"
#include "tests/support/sandbox.h"
#include "zelbrin/mcp_server.h"
#include "zelbrin/mcp_server/gate.h"

namespace fs = std::filesystem;
using namespace mcp_server;

namespace {

// One temporary home, work folder and forms folder for the whole program:
// the server's globals are computed once from them.
struct Place : zltest::ProgramHome {
  Place() : ProgramHome("zl-gate-") {}
  fs::path outside = root / "outside";
};
Place* place = nullptr;

void sparse(const fs::path& p, off_t size) {
  int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}

std::string small_hwpx() {
  return testpkg::pack({{"mimetype", "application/hwp+zip"}, {"Contents/section0.xml", "<a/>"}});
}

class GateEnv : public ::testing::Environment {
 public:
  void SetUp() override {
    place = new Place;
    const Place& p = *place;
    for (const fs::path& d : {p.home / "Downloads", p.home / "Desktop", p.home / "Documents", p.home / "OneDrive",
                              p.work / "sub", p.work / "x.hwpx", p.forms, p.outside / "dir"}) {
      fs::create_directories(d);
    }
    mcp_server::init();

    zl::fs::write_file(p.work / "a.hwpx", small_hwpx());
    zl::fs::write_file(p.work / "b.hwp", "HWP Document File");
    zl::fs::write_file(p.work / "a.txt", "text");
    zl::fs::write_file(p.work / "plain.hwpx", "just text, no archive");
    std::vector<testpkg::RawEntry> many;
    for (int i = 0; i < 3001; ++i) many.push_back({"f" + std::to_string(i), 1, 1});
    zl::fs::write_file(p.work / "MANY.HWPX", testpkg::raw_zip(many));
    zl::fs::write_file(p.work / "dup.hwpx", testpkg::raw_zip({{"a", 1, 1}, {"a", 1, 1}}));
    // Documents under the other format's name.
    zl::fs::write_file(p.work / "pk.hwp", small_hwpx());
    zl::fs::write_file(p.work / "many.hwp", testpkg::raw_zip(many));
    zl::fs::write_file(p.work / "cfb.hwpx", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0'));
    sparse(p.work / "limit.hwp", 31457280);
    sparse(p.work / "over.hwp", 31457281);
    sparse(p.work / "over.hwpx", 31457281);
    ASSERT_EQ(::mkfifo((p.work / "fifo.hwp").c_str(), 0600), 0);
    zl::fs::write_file(p.home / "Downloads" / "d.hwp", "x");
    zl::fs::write_file(p.home / "OneDrive" / "o.hwpx", small_hwpx());
    zl::fs::write_file(p.forms / "f.hwpx", small_hwpx());
    zl::fs::write_file(p.outside / "secret.hwpx", small_hwpx());
    zl::fs::write_file(p.outside / "dir" / "s.hwpx", small_hwpx());
    fs::create_symlink(p.outside / "secret.hwpx", p.home / "Downloads" / "link.hwpx");
    fs::create_symlink(p.work / "a.hwpx", p.home / "Downloads" / "inlink.hwpx");
    fs::create_directory_symlink(p.outside / "dir", p.home / "Desktop" / "out");
    fs::create_symlink(p.outside / "gone.hwpx", p.work / "dangling_out.hwpx");
    fs::create_symlink(p.work / "gone.hwpx", p.work / "dangling_in.hwpx");
  }
  void TearDown() override {
    delete place;
    place = nullptr;
  }
};
const auto* env = ::testing::AddGlobalTestEnvironment(new GateEnv);

// The refusal of _safe_in, or "" with the accepted path in *ok; an accepted
// file's content is what lies at that path.
std::string gate(const std::string& path, fs::path* ok = nullptr) {
  try {
    InFile r = _safe_in(path);
    EXPECT_EQ(r.bytes, zl::fs::read_file(r.path)) << path;
    if (ok) *ok = r.path;
    return "";
  } catch (const zl::ToolError& e) {
    return e.what();
  }
}

std::string s(std::string_view v) { return std::string(v); }

}  // namespace

TEST(Gate, PathTable) {
  const Place& p = *place;
  const std::string NET = s(GATE_NET), NAME = s(GATE_NAME), OUT = s(GATE_OUTSIDE), TYPE = s(GATE_TYPE),
                    SIZE = s(GATE_SIZE), HWPX = s(GATE_HWPX);
  std::string not_zip;
  try {
    zl::zip::Reader::open(p.work / "plain.hwpx");
  } catch (const zl::ValueError& e) {
    not_zip = e.what();
  }
  ASSERT_FALSE(not_zip.empty());

  std::string long_name, long_path = "~/Downloads";
  for (int i = 0; i < 100; ++i) long_name += "가";
  long_name += ".hwpx";
  for (int i = 0; i < 2000; ++i) long_path += "/a";

  struct Case {
    std::string path;
    std::string want;           // refusal, or "" for accepted
    fs::path accepted = {};     // the path handed back when accepted
  };
  const std::vector<Case> cases = {
      // Network and device paths in every spelling, before anything else.
      {R"(\\server\share\a.hwpx)", NET},
      {"//server/a.hwpx", NET},
      {R"(\\?\C:\x.hwpx)", NET},
      {R"(\\.\pipe\x)", NET},
      {R"(/\server\a.hwpx)", NET},
      {"   //server/a.hwpx", NET},
      {"\t\u3000\\\\server\\a.hwpx", NET},
      {std::string("//server/a\0.hwpx", 16), NET},
      // Texts that cannot name a file are refused, never cut short.
      {std::string("a.hwpx\0.txt", 11), NAME},
      {"\xff\xfe.hwpx", NAME},
      {"a.hwpx:stream", NAME},
      {R"(C:\x.hwpx)", NAME},
      // Relative paths are taken in the work folder.
      {"a.hwpx", "", p.work / "a.hwpx"},
      {"sub/../a.hwpx", "", p.work / "a.hwpx"},
      {"./b.hwp", "", p.work / "b.hwp"},
      {"", TYPE},                       // the work folder itself
      {"~", OUT},                       // the home folder itself
      {"~/Downloads", TYPE},            // an allowed folder itself
      {"~/Downloads/d.hwp", "", p.home / "Downloads" / "d.hwp"},
      {(p.home / "OneDrive" / "o.hwpx").string(), "", p.home / "OneDrive" / "o.hwpx"},
      {(p.forms / "f.hwpx").string(), "", p.forms / "f.hwpx"},
      {"~/downloads/d.hwp", OUT},       // names compare as this file system does: case counts
      {"~user/a.hwpx", "파일이 없습니다: a.hwpx"},  // only ~ and ~/ mean the home folder
      // Leaving the allowed folders.
      {"../../../../../../etc/passwd.hwpx", OUT},
      {(p.outside / "secret.hwpx").string(), OUT},
      {"~/Downloads/link.hwpx", OUT},
      {"~/Desktop/out/s.hwpx", OUT},
      {"dangling_out.hwpx", OUT},
      {"~/Downloads/inlink.hwpx", "", p.work / "a.hwpx"},
      // Type, existence and size.
      {"a.txt", TYPE},
      {"a.HwPx.bak", TYPE},
      {"x.hwpx", "파일이 없습니다: x.hwpx"},
      {"none.hwp", "파일이 없습니다: none.hwp"},
      {"dangling_in.hwpx", "파일이 없습니다: gone.hwpx"},
      {"fifo.hwp", "파일이 없습니다: fifo.hwp"},
      // Longer than the file system allows: one name of 300 bytes, a path of thousands.
      {long_name, "파일이 없습니다: " + long_name},
      {long_path + "/x.hwpx", "파일이 없습니다: x.hwpx"},
      {"limit.hwp", "", p.work / "limit.hwp"},
      {"over.hwp", SIZE},
      {"over.hwpx", SIZE},              // refused before the archive is opened
      // The package guard, for .hwpx in any letter case.
      {"plain.hwpx", HWPX + not_zip},
      {"MANY.HWPX", HWPX + "파일 안 항목이 너무 많음"},
      {"dup.hwpx", HWPX + "같은 이름의 항목이 중복됨"},
  };
  for (const Case& c : cases) {
    fs::path got;
    EXPECT_EQ(gate(c.path, &got), c.want) << "[" << c.path << "]";
    if (c.want.empty()) {
      EXPECT_EQ(got, c.accepted) << c.path;
    }
  }
}

// The reader goes by content behind the same tests: a package named ".hwp"
// is judged by the package guard and read as a package; HWP content named
// ".hwpx" is refused with a sentence that says what it is.
TEST(Gate, ReaderByContent) {
  struct Case {
    std::string path;
    std::string want;  // refusal, or "" for accepted
    bool package;
  };
  const std::string HWPX = s(GATE_HWPX);
  const std::vector<Case> cases = {
      {"a.hwpx", "", true},
      {"pk.hwp", "", true},
      {"b.hwp", "", false},
      {"many.hwp", HWPX + "파일 안 항목이 너무 많음", false},
      {"cfb.hwpx", HWPX + s(GATE_HWP_AS_HWPX), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gate(c.path), c.want) << c.path;
    if (c.want.empty()) {
      EXPECT_EQ(_safe_in(c.path).package, c.package) << c.path;
    }
  }
}

TEST(Gate, InputIsOnlyRead) {
  const fs::path a = place->work / "a.hwpx";
  std::string before = zl::fs::read_file(a);
  auto mtime = fs::last_write_time(a);
  EXPECT_EQ(gate("a.hwpx"), "");
  EXPECT_EQ(zl::fs::read_file(a), before);
  EXPECT_EQ(fs::last_write_time(a), mtime);
}

TEST(Gate, WindowsFolderRulesAsPureFunctions) {
  // On Windows folders compare without regard to letter case, and parent
  // steps are folded before the comparison.
  const std::string work = R"(C:\Users\Kim\Documents\한글작업)";
  struct Case {
    std::string path;
    std::string root;
    bool inside;
  };
  const std::vector<Case> cases = {
      {R"(C:\Users\Kim\DOWNLOADS\a.hwpx)", R"(c:\users\kim\Downloads)", true},
      {R"(c:/users/kim/documents/한글작업/A.HWPX)", work, true},
      {zl::fs::win::normalize(work + R"(\..\..\..\Windows\win.hwpx)"), work, false},
      {zl::fs::win::normalize(work + R"(\sub\..\a.hwpx)"), work, true},
      {R"(D:\Users\Kim\Documents\한글작업\a.hwpx)", work, false},
      {R"(C:\Users\Kim\Documents\한글작업2\a.hwpx)", work, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zl::fs::win::is_inside_ci(c.path, c.root), c.inside) << c.path;
  }
  EXPECT_EQ(zl::fs::win::normalize(work + R"(\..\..\..\Windows\win.hwpx)"), R"(C:\Users\Windows\win.hwpx)");
}

namespace {

// Points the work folder at a fresh place for one test and back afterwards.
struct OtherWork {
  fs::path saved_work = WORK, saved_cache = CACHE;
  zl::fs::TempDir dir{"zl-cache-"};
  fs::path base = zl::fs::resolve(dir.path());
  explicit OtherWork(const std::string& name = "work") {
    WORK = base / name;
    CACHE = WORK / ".변환";
  }
  ~OtherWork() {
    WORK = saved_work;
    CACHE = saved_cache;
  }
};

std::string cache_refusal() {
  try {
    _cache();
  } catch (const zl::ToolError& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(Cache, MadeOnDemandInsideWork) {
  OtherWork w("없던/작업");
  ASSERT_FALSE(fs::exists(WORK));
  EXPECT_EQ(_cache(), WORK / ".변환");
  EXPECT_TRUE(fs::is_directory(WORK / ".변환"));
  EXPECT_EQ(_cache(), WORK / ".변환");  // an existing folder is no error
}

TEST(Cache, ConcurrentCallsAllSucceed) {
  OtherWork w;
  std::vector<std::thread> ts;
  std::atomic<int> ok{0};
  for (int i = 0; i < 8; ++i) {
    ts.emplace_back([&] {
      if (_cache() == CACHE) ++ok;
    });
  }
  for (auto& t : ts) t.join();
  EXPECT_EQ(ok.load(), 8);
}

TEST(Cache, LinksLeadingOutsideAreRefusedOnEveryCall) {
  const std::string MSG = s(GATE_CACHE);
  {
    OtherWork w;
    fs::create_directories(WORK);
    fs::create_directories(w.base / "elsewhere");
    fs::create_directory_symlink(w.base / "elsewhere", CACHE);
    EXPECT_EQ(cache_refusal(), MSG);
    EXPECT_EQ(cache_refusal(), MSG);
    fs::remove(CACHE);
    EXPECT_EQ(cache_refusal(), "");
  }
  {
    OtherWork w;  // a dangling link to outside: nothing is created there
    fs::create_directories(WORK);
    fs::create_symlink(w.base / "nowhere", CACHE);
    EXPECT_EQ(cache_refusal(), MSG);
    EXPECT_FALSE(fs::exists(w.base / "nowhere"));
  }
  {
    OtherWork w;  // a link that stays inside the work folder is fine
    fs::create_directories(WORK / "real");
    fs::create_directory_symlink(WORK / "real", CACHE);
    EXPECT_EQ(cache_refusal(), "");
  }
  {
    OtherWork w;  // a file in the way is no refusal of ours: it goes on as it is
    fs::create_directories(WORK);
    zl::fs::write_file(CACHE, "x");
    EXPECT_THROW(_cache(), zl::OSError);
  }
}

// What calls killed part-way left (every kind of work file and folder,
// in the cache and, from earlier versions, in the temporary folder): removed
// when an hour old; nothing else is touched, and a name that is not UTF-8
// stops nothing.
TEST(Cache, OldWorkFilesOfKilledCallsAreSwept) {
  OtherWork w;
  const fs::path temp = w.base / "tmp";
  fs::create_directories(temp);
  const char* saved_tmpdir = std::getenv("TMPDIR");
  const std::optional<std::string> tmpdir = saved_tmpdir ? std::optional<std::string>(saved_tmpdir) : std::nullopt;
  ::setenv("TMPDIR", temp.c_str(), 1);
  struct PutBack {
    const std::optional<std::string>& v;
    ~PutBack() { v ? ::setenv("TMPDIR", v->c_str(), 1) : ::unsetenv("TMPDIR"); }
  } put_back{tmpdir};

  const std::string id = std::string(32, 'a'), id2 = std::string(31, 'b') + "c";
  const std::string uuid = "0f1e2d3c-4b5a-4968-8778-695a4b3c2d1e";
  EXPECT_EQ(_sweep_work_files(), 0);  // no cache folder: none made
  EXPECT_FALSE(fs::exists(CACHE));
  fs::create_directories(CACHE);
  const auto hours_ago = [](double h) {
    return fs::file_time_type::clock::now() - std::chrono::duration_cast<fs::file_time_type::duration>(
                                                  std::chrono::duration<double, std::ratio<3600>>(h));
  };
  struct Entry {
    fs::path path;
    bool folder;
    double age_h;
    bool removed;
  };
  const Entry entries[] = {
      {CACHE / ("_작업중_" + id + ".hwpx"), false, 1.1, true},
      {CACHE / ("_원본_" + id + ".hwpx"), false, 5, true},
      {CACHE / ("_작성중_" + id + ".hwpx"), false, 2, true},
      {CACHE / ("_변환중_" + id + ".hwpx"), false, 2, true},
      {CACHE / ("_변환중_" + id + ".hwp"), false, 2, true},
      {CACHE / ("._변환중_" + id + ".hwpx." + uuid + ".tmp"), false, 2, true},
      {CACHE / ".zl-0123456789abcdef.tmp", false, 2, true},
      {CACHE / "_HWP_a1B2c3", true, 2, true},
      {CACHE / "_미리보기_Zz9yX8", true, 2, true},
      {CACHE / "_읽기_0123456789ab", true, 2, true},
      {temp / "zl-preview-Ab12Cd", true, 2, true},
      {temp / "zl-read-Ab12Cd", true, 2, true},
      {CACHE / ("_작업중_" + id2 + ".hwpx"), false, 0.9, false},  // a running call may still use it
      {CACHE / "_HWP_q1w2e3", true, 0.5, false},
      {temp / "zl-preview-Qw12Er", true, 0.5, false},
      {CACHE / ("_작업중_" + std::string(32, 'A') + ".hwpx"), false, 2, false},
      {CACHE / ("_작업중_" + id + ".hwpx.loss.json"), false, 2, false},
      {CACHE / "신청서_0123456789ab.hwpx", false, 2, false},  // a converted copy
      {CACHE / "신청서_0123456789ab.hwpx.loss.json", false, 2, false},
      {CACHE / "_HWP_a1B2c3d4", true, 2, false},
      {temp / ("_작업중_" + id + ".hwpx"), false, 2, false},  // not a kind made there
      {temp / "zl-bench-growth-Ab12Cd", true, 2, false},
  };
  for (const auto& e : entries) {
    if (e.folder) {
      fs::create_directories(e.path / "안");
      zl::fs::write_file(e.path / "안" / "p.hwpx", "x");
    } else {
      zl::fs::write_file(e.path, "x");
    }
    fs::last_write_time(e.path, hours_ago(e.age_h));
  }
  // Names that are not UTF-8 are skipped, whatever they look like.
  const fs::path odd = CACHE / std::string("_작업중_\xfe\xff.hwpx");
  const fs::path odd_folder = CACHE / std::string("_HWP_\xfe\xff\xfe\xff\xfe\xff");
  zl::fs::write_file(odd, "x");
  fs::create_directory(odd_folder);
  fs::last_write_time(odd, hours_ago(3));
  // A link of a swept name is not followed, nor removed; a folder of a file's
  // name and a file of a folder's name stay.
  zl::fs::write_file(w.base / "keep.hwpx", "x");
  fs::create_directory(w.base / "keep");
  const fs::path link = CACHE / ("_작업중_" + std::string(32, 'c') + ".hwpx");
  const fs::path folder_link = CACHE / "_HWP_link01";
  fs::create_symlink(w.base / "keep.hwpx", link);
  fs::create_directory_symlink(w.base / "keep", folder_link);
  const fs::path wrong_kind = CACHE / ("_작업중_" + std::string(32, 'd') + ".hwpx");
  fs::create_directory(wrong_kind);
  zl::fs::write_file(CACHE / "_HWP_file01", "x");
  for (const fs::path& p : {w.base / "keep.hwpx", w.base / "keep", wrong_kind, CACHE / "_HWP_file01"})
    fs::last_write_time(p, hours_ago(3));

  EXPECT_EQ(_sweep_work_files(), 12);
  for (const auto& e : entries) EXPECT_EQ(fs::exists(e.path), !e.removed) << e.path;
  for (const fs::path& p : {odd, odd_folder, link, folder_link, wrong_kind, CACHE / "_HWP_file01"})
    EXPECT_TRUE(zl::fs::lexists(p)) << p;
  EXPECT_TRUE(fs::exists(w.base / "keep.hwpx"));
}

// A program of the same user that swaps the input's name between a regular
// file and a link to a file outside the allowed folders never gets the
// outside file read: the gate opens once and checks what it opened, and the
// tool reads that content, never the name again.
TEST(Gate, ANameSwappedWhileCheckedNeverLetsAnOutsideFileIn) {
  const fs::path inside = place->work / "race_master.hwpx", outside = place->outside / "other.hwpx";
  fs::copy_file(fs::path(ZL_FIXTURES_DIR) / "Skeleton.hwpx", inside);
  fs::copy_file(fs::path(ZL_FIXTURES_DIR) / "form_002.hwpx", outside);
  const fs::path name = place->work / "race.hwpx", file_tmp = place->work / "race.f", link_tmp = place->work / "race.l";
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    while (!stop) {
      ::link(inside.c_str(), file_tmp.c_str());
      ::rename(file_tmp.c_str(), name.c_str());
      ::symlink(outside.c_str(), link_tmp.c_str());
      ::rename(link_tmp.c_str(), name.c_str());
    }
  });
  const std::string inside_listing = "\n자리 0개";
  int accepted = 0, outside_read = 0;
  // At least 300 tries, and more (bounded) until one was let in: on a loaded
  // machine the swapper can hold the name as a link for a long stretch.
  for (int i = 0; i < 300 || (accepted == 0 && i < 5000); ++i) {
    std::string answer;
    try {
      answer = form_slots(name.string());
    } catch (const std::exception&) {
      continue;  // refused: the link, or a file renamed away meanwhile
    }
    if (answer.find(inside_listing) != std::string::npos)
      ++accepted;
    else
      ++outside_read;
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(outside_read, 0);
  EXPECT_GT(accepted, 0);
}
