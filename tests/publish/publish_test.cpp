/*
 * Checks how a finished document gets a free file name in the work folder and is moved there.
 * _safe_out turns a requested name into a path and leaves creating the file to the caller, while
 * _claim takes a finished temporary file and moves it to such a name. _move_noclobber is tested
 * alone for refusing an occupied target. The tests share the global mcp_server::WORK, which the
 * fixture points at a new temporary folder before each test, so they must not run side by side in
 * one process.
 */
#include "zelbrin/mcp_server/publish.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lib/base/errors.h"
#include "lib/base/files.h"
#include "zelbrin/mcp_server.h"

namespace stdfs = std::filesystem;
using mcp_server::_claim;
using mcp_server::_move_noclobber;
using mcp_server::_safe_out;

namespace {

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

class Publish : public ::testing::Test {
 protected:
  // The work folder is one level below the temporary folder, which leaves outside() as a place for
  // link targets and foreign inputs. WORK is resolved because name_of compares paths as written,
  // where two spellings of one folder would differ.
  void SetUp() override {
    dir_ = std::make_unique<zl::fs::TempDir>("publish-");
    mcp_server::WORK = zl::fs::resolve(dir_->path() / "work");
    stdfs::create_directories(mcp_server::WORK);
  }
  const stdfs::path& work() const { return mcp_server::WORK; }
  stdfs::path outside() const { return dir_->path(); }
  void touch(const stdfs::path& p, const std::string& bytes = "x") const { zl::fs::write_file(p, bytes); }
  // Also checks that the path lies directly in the work folder. A mismatch is recorded without
  // stopping the test, and the name is still returned.
  std::string name_of(const stdfs::path& p) const {
    EXPECT_EQ(p.parent_path(), work());
    return p.filename().string();
  }

  std::unique_ptr<zl::fs::TempDir> dir_;
};

TEST_F(Publish, CleansRequestedNames) {
  // 100 characters with the blank as the 80th, so a cut at 80 ends exactly on it and 79 letters
  // remain.
  const std::string hundred = std::string(79, 'a') + " " + std::string(20, 'b');
  struct Case {
    std::string name, tag, want;
  } cases[] = {
      {"", "", "결과.hwpx"},
      {" . .. ", "", "결과.hwpx"},
      {"신청서", "", "신청서.hwpx"},
      {"신청서.HwPx", "", "신청서.hwpx"},
      {"신청서.hwp", "", "신청서.hwpx"},
      {"a.hwp.hwpx", "", "a.hwp.hwpx"},
      {"a.hwpx.hwpx", "", "a.hwpx.hwpx"},
      {"C:\\Users\\me\\x:y.hwpx", "", "x_y.hwpx"},
      {"C:foo", "", "foo.hwpx"},
      {"../../../etc/passwd", "", "passwd.hwpx"},
      {"a/b\\c", "", "c.hwpx"},
      {"dir/", "", "결과.hwpx"},
      {"\\\\server\\share", "", "결과.hwpx"},
      {"..", "", "결과.hwpx"},
      {"a*b?c\"d<e>f|g", "", "a_b_c_d_e_f_g.hwpx"},
      {"줄\r\n바꿈\t탭", "", "줄__바꿈_탭.hwpx"},
      {std::string("a\0b", 3), "", "a_b.hwpx"},
      {std::string("\0", 1), "", "_.hwpx"},
      {" .결과물. ", "_확인필요", "결과물_확인필요.hwpx"},
      {"", "_확인필요", "결과_확인필요.hwpx"},
      {" .hwpx", "", "hwpx.hwpx"},
      {"x .hwp", "", "x.hwpx"},
      // cut to 80 characters, the blank left at the cut stripped, tag after
      {hundred, "_확인필요", std::string(79, 'a') + "_확인필요.hwpx"},
      {repeat("가", 90), "", repeat("가", 80) + ".hwpx"},
  };
  // No file is created here. Several cases expect the same name without a number, which holds only
  // while _safe_out leaves nothing on disk.
  for (const auto& c : cases) {
    stdfs::path p = _safe_out(c.name, ".hwpx", std::nullopt, c.tag);
    EXPECT_EQ(name_of(p), c.want) << "name: " << c.name;
  }
}

// A file name holds 255 bytes here: long names are cut by whole characters
// so that the name with every suffix publishing adds fits, and the claim
// moves the finished file there.
TEST_F(Publish, LongNamesFitTheFileSystem) {
  // 70 of these are under 80 characters, so the byte limit does the cutting: 62 * 4 + 5 = 253
  // bytes fit, 63 would give 257. With the 13-byte tag and "_3", 58 * 4 + 13 + 2 + 5 = 252 fit, 59
  // would give 256.
  const std::string emoji = "\U0001F600";  // 4 bytes
  struct Case {
    std::string name, tag;
    int taken;  // names already there before the claim
    std::string want;
  } cases[] = {
      // 80 Hangul (240 bytes) + "_확인필요" (13) + ".hwpx" (5) is 258 bytes.
      {repeat("가", 80), "_확인필요", 0, repeat("가", 79) + "_확인필요.hwpx"},
      {repeat("가", 80), "", 0, repeat("가", 80) + ".hwpx"},
      {repeat("가", 80), "", 1, repeat("가", 80) + "_2.hwpx"},
      {repeat("가", 82), "_확인필요", 0, repeat("가", 79) + "_확인필요.hwpx"},
      {repeat(emoji, 70), "", 0, repeat(emoji, 62) + ".hwpx"},
      {repeat(emoji, 70), "_확인필요", 2, repeat(emoji, 58) + "_확인필요_3.hwpx"},
      {repeat("a", 79) + " " + repeat("가", 80), "", 0, repeat("a", 79) + ".hwpx"},
      // A blank or point left at the cut is stripped.
      {repeat("가", 78) + "." + "가", "_확인필요", 0, repeat("가", 78) + "_확인필요.hwpx"},
  };
  stdfs::path cache = work() / ".변환";
  stdfs::create_directory(cache);
  int i = 0;
  for (const auto& c : cases) {
    std::vector<stdfs::path> made;
    // Each name must exist on disk before the next is asked for, otherwise _safe_out would return
    // the same one again.
    for (int n = 0; n < c.taken; ++n) {
      made.push_back(_safe_out(c.name, ".hwpx", std::nullopt, c.tag));
      touch(made.back());
    }
    const stdfs::path tmp = cache / ("t" + std::to_string(i++));
    touch(tmp, "result");
    const stdfs::path out = _claim(tmp, c.name, ".hwpx", std::nullopt, c.tag);
    EXPECT_EQ(name_of(out), c.want) << c.name;
    // size() counts bytes, not characters, which is the unit of the limit.
    EXPECT_LE(out.filename().string().size(), 255u);
    EXPECT_EQ(zl::fs::read_file(out), "result");
    made.push_back(out);
    // Cases share base names: if the second left its file behind, the third would end at _3
    // instead of _2.
    for (const auto& m : made) stdfs::remove(m);
  }
  // 83 * 3 + 4 = 253 bytes, and one more character would give 256. _fit_name applies the byte
  // limit without the cut at 80 characters.
  EXPECT_EQ(mcp_server::_fit_name(repeat("가", 100), ".hwp"), repeat("가", 83) + ".hwp");
}

TEST_F(Publish, SkipsTakenNames) {
  touch(work() / "a.hwpx");
  EXPECT_EQ(name_of(_safe_out("a", ".hwpx")), "a_2.hwpx");
  touch(work() / "a_2.hwp");  // the other extension takes the name too
  EXPECT_EQ(name_of(_safe_out("a.hwpx", ".hwpx")), "a_3.hwpx");

  touch(work() / "b.hwp");
  EXPECT_EQ(name_of(_safe_out("b", ".hwpx")), "b_2.hwpx");

  // Dangling links take a name: nothing may be published through them.
  stdfs::create_symlink(outside() / "gone.hwpx", work() / "c.hwpx");
  // Neither target exists, so a check that follows links would call both names free; the link
  // entry itself has to be looked at.
  stdfs::create_symlink(outside() / "gone.hwp", work() / "c_2.hwp");
  EXPECT_EQ(name_of(_safe_out("c", ".hwpx")), "c_3.hwpx");

  // A folder of the name takes it as well.
  stdfs::create_directory(work() / "d.hwpx");
  EXPECT_EQ(name_of(_safe_out("d", ".hwpx")), "d_2.hwpx");
}

TEST_F(Publish, NeverLandsOnTheInput) {
  stdfs::path input = work() / "Form.hwpx";
  // Where the file system tells letter case apart, form.hwpx is free on disk, so the _2 below has
  // to come from the comparison with the input.
  touch(input);
  // Letter case ignored, as on Windows.
  EXPECT_EQ(name_of(_safe_out("form", ".hwpx", input)), "form_2.hwpx");
  // The input named through a link is recognised after resolving.
  stdfs::path link_dir = outside() / "alias";
  stdfs::create_directory_symlink(work(), link_dir);
  EXPECT_EQ(name_of(_safe_out("form", ".hwpx", link_dir / "Form.hwpx")), "form_2.hwpx");
  // An input elsewhere does not change the first free name.
  EXPECT_EQ(name_of(_safe_out("form", ".hwpx", outside() / "form.hwpx")), "form.hwpx");
}

TEST_F(Publish, CreatesAMissingWorkFolder) {
  // Two missing levels, so creating just the last folder would not be enough. The next SetUp sets
  // WORK again.
  mcp_server::WORK = outside() / "new" / "deeper";
  stdfs::path p = _safe_out("x", ".hwpx");
  EXPECT_TRUE(stdfs::is_directory(mcp_server::WORK));
  EXPECT_EQ(p, mcp_server::WORK / "x.hwpx");
}

TEST_F(Publish, MoveNeverReplaces) {
  stdfs::path src = work() / "src", dst = work() / "dst";
  touch(src, "new");
  touch(dst, "old");
  // Caught by hand because the kind of error matters: already_exists must tell an occupied target
  // from other failures.
  try {
    _move_noclobber(src, dst);
    FAIL() << "moved over an existing file";
  } catch (const zl::OSError& e) {
    EXPECT_TRUE(mcp_server::already_exists(e));
  }
  EXPECT_EQ(zl::fs::read_file(dst), "old");
  // The source survives a refused move, so the same file can be tried under another name, as
  // happens with "free" below.
  EXPECT_EQ(zl::fs::read_file(src), "new");

  stdfs::path dangling = work() / "dangling";
  stdfs::create_symlink(outside() / "nowhere", dangling);
  EXPECT_THROW(_move_noclobber(src, dangling), zl::OSError);
  EXPECT_FALSE(stdfs::exists(outside() / "nowhere"));

  _move_noclobber(src, work() / "free");
  EXPECT_EQ(zl::fs::read_file(work() / "free"), "new");
  EXPECT_FALSE(zl::fs::lexists(src));

  // The source was moved away just above, so this move fails although its target is free.
  try {
    _move_noclobber(src, work() / "other");
    FAIL();
  } catch (const zl::OSError& e) {
    EXPECT_FALSE(mcp_server::already_exists(e));  // missing source: not a lost race
  }
}

TEST_F(Publish, ClaimMovesTheTemporaryFile) {
  stdfs::path cache = work() / ".변환";
  stdfs::create_directory(cache);
  touch(work() / "r.hwpx", "older");
  touch(cache / "t1", "one");
  stdfs::path out = _claim(cache / "t1", "r", ".hwpx", std::nullopt, "");
  EXPECT_EQ(name_of(out), "r_2.hwpx");
  EXPECT_EQ(zl::fs::read_file(out), "one");
  EXPECT_EQ(zl::fs::read_file(work() / "r.hwpx"), "older");
  EXPECT_FALSE(zl::fs::lexists(cache / "t1"));

  // Another failure of the move ends the claim at once and unchanged.
  EXPECT_THROW(_claim(cache / "missing", "r", ".hwpx"), zl::OSError);
  // r and r_2 are taken, so r_3 is the name the failed claim would have got; nothing may be left
  // there.
  EXPECT_FALSE(zl::fs::lexists(work() / "r_3.hwpx"));
}

TEST_F(Publish, OverlappingClaimsEachGetTheirOwnName) {
  stdfs::path cache = work() / ".변환";
  stdfs::create_directory(cache);
  constexpr int N = 24;
  for (int i = 0; i < N; ++i) touch(cache / ("t" + std::to_string(i)), std::to_string(i));
  // Sized before the threads start, so each thread writes its own element and needs no lock.
  std::vector<stdfs::path> outs(N);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < N; ++i) {
    // i is captured by value because the loop goes on changing it. The threads spin on go so that
    // their claims overlap rather than run one after another.
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      outs[i] = _claim(cache / ("t" + std::to_string(i)), "같은이름", ".hwpx");
    });
  }
  go = true;
  // outs may be read only after every thread has been joined.
  for (auto& t : threads) t.join();
  std::set<std::string> names;
  for (int i = 0; i < N; ++i) {
    names.insert(name_of(outs[i]));
    // Temporary file i holds the text i, so a result overwritten by another claim would show here.
    EXPECT_EQ(zl::fs::read_file(outs[i]), std::to_string(i));
  }
  std::set<std::string> want{"같은이름.hwpx"};
  // With N = 24 the set is the plain name plus _2 to _24. A name given out twice would shrink the
  // actual set, and a skipped number would put a higher one in it.
  for (int n = 2; n <= N; ++n) want.insert("같은이름_" + std::to_string(n) + ".hwpx");
  EXPECT_EQ(names, want);
}

}  // namespace
