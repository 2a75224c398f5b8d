/*
 * Runs the file helpers against real temporary folders: moves that never replace, atomic writes,
 * link resolution, containment checks, temporary folders, random names and the home folder.
 * Failures are compared as errno values through os_error_code, where 0 means that nothing was
 * raised. Counting the folder's entries afterwards exposes leftover temporary files. The WinPath
 * tests at the end work on text alone, so they check the Windows rules without a Windows file
 * system.
 */
#include "lib/base/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lib/base/errors.h"
#include "tests/support/errors.h"

namespace fs = zl::fs;
namespace stdfs = std::filesystem;

namespace {

using zltest::os_error_code;

std::size_t entries(const stdfs::path& dir) {
  std::size_t n = 0;
  // The iterator also yields dangling links, so they are counted like files.
  for ([[maybe_unused]] const auto& e : stdfs::directory_iterator(dir)) ++n;
  return n;
}

using Mover = void (*)(const stdfs::path&, const stdfs::path&);

}  // namespace

// Every way of moving refuses whatever is at the target, a dangling link
// included, and then leaves both sides as they were.
TEST(Files, RenameNoreplaceNeverReplaces) {
  // The two detail functions are called directly, so each is tested whatever rename_noreplace does
  // on this system. The name only serves the trace.
  struct Way {
    const char* name;
    Mover move;
  } ways[] = {{"renameat2", fs::rename_noreplace},
              {"link", fs::detail::rename_by_link},
              {"placeholder", fs::detail::rename_by_placeholder}};
  // DANGLING matters because an existence check that follows links would report the name as free.
  enum Target { NOTHING, FILE, DANGLING, LINK_TO_FILE, FOLDER };
  for (const auto& way : ways) {
    for (Target t : {NOTHING, FILE, DANGLING, LINK_TO_FILE, FOLDER}) {
      SCOPED_TRACE(std::string(way.name) + " target kind " + std::to_string(t));
      // A fresh folder for each round keeps the entry count below exact.
      fs::TempDir d;
      stdfs::path src = d.path() / "결과.tmp", dst = d.path() / "결과.hwpx";
      fs::write_file(src, "new");
      fs::write_file(d.path() / "other", "other");
      switch (t) {
        case NOTHING: break;
        case FILE: fs::write_file(dst, "old"); break;
        case DANGLING: stdfs::create_symlink(d.path() / "missing", dst); break;
        case LINK_TO_FILE: stdfs::create_symlink(d.path() / "other", dst); break;
        case FOLDER: stdfs::create_directory(dst); break;
      }
      if (t == NOTHING) {
        way.move(src, dst);
        EXPECT_FALSE(fs::lexists(src));
        EXPECT_EQ(fs::read_file(dst), "new");
        continue;
      }
      EXPECT_EQ(os_error_code([&] { way.move(src, dst); }), EEXIST);
      EXPECT_EQ(fs::read_file(src), "new");
      // This would change if a move wrote through the link in the LINK_TO_FILE case.
      EXPECT_EQ(fs::read_file(d.path() / "other"), "other");
      if (t == FILE) {
        EXPECT_EQ(fs::read_file(dst), "old");
      }
      if (t == DANGLING) {
        // Writing through the dangling link would have created its target.
        EXPECT_FALSE(stdfs::exists(d.path() / "missing"));
      }
      if (t == DANGLING || t == LINK_TO_FILE) {
        EXPECT_TRUE(stdfs::is_symlink(dst));
      }
      // The source, "other" and the untouched target; a leftover placeholder or extra link would
      // make it four.
      EXPECT_EQ(entries(d.path()), 3u);
    }
  }
}

TEST(Files, RenameNoreplaceMovesFoldersAndReportsOtherErrors) {
  // The link way is left out because Linux does not allow hard links to folders.
  for (Mover move : {Mover(fs::rename_noreplace), Mover(fs::detail::rename_by_placeholder)}) {
    fs::TempDir d;
    stdfs::create_directory(d.path() / "a");
    fs::write_file(d.path() / "a" / "x", "1");
    move(d.path() / "a", d.path() / "b");
    EXPECT_EQ(fs::read_file(d.path() / "b" / "x"), "1");
    EXPECT_FALSE(fs::lexists(d.path() / "a"));
    // The source is missing here, and the target name must not remain behind as an empty
    // placeholder.
    EXPECT_EQ(os_error_code([&] { move(d.path() / "gone", d.path() / "c"); }), ENOENT);
    EXPECT_FALSE(fs::lexists(d.path() / "c"));
  }
}

// Many callers racing for one name: exactly one wins, the rest are told the
// name exists, and no file is lost.
TEST(Files, RenameNoreplaceRaceHasOneWinner) {
  fs::TempDir d;
  constexpr int N = 16;
  for (int i = 0; i < N; ++i) fs::write_file(d.path() / ("t" + std::to_string(i)), std::to_string(i));
  std::atomic<int> won{0}, exists{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < N; ++i) {
    // i is copied because the loop goes on changing it while the thread runs; the rest is shared
    // by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, i] {
      int code = os_error_code([&] { fs::rename_noreplace(d.path() / ("t" + std::to_string(i)), d.path() / "r"); });
      if (code == 0) ++won;
      if (code == EEXIST) ++exists;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(won.load(), 1);
  EXPECT_EQ(exists.load(), N - 1);
  // Fifteen losers keep their source files and the winner's file is now "r", which makes 16 again.
  EXPECT_EQ(entries(d.path()), static_cast<std::size_t>(N));
}

TEST(Files, ReadWriteAndAtomicReplace) {
  fs::TempDir d;
  stdfs::path p = d.path() / "설정.json";
  // The length is given because the text holds a zero byte, where a plain C string would end. The
  // line break and the byte 0xFF show that nothing is translated or decoded.
  std::string bytes("a\0b\r\n\xFF", 6);
  fs::write_file(p, bytes);
  EXPECT_EQ(fs::read_file(p), bytes);
  fs::write_file(p, "x");  // in place: truncated
  EXPECT_EQ(fs::read_file(p), "x");

  ::chmod(p.c_str(), 0600);
  // A replacement made through a new file would get that file's mode, so the old mode of 0600 has
  // to be carried over.
  fs::write_atomic(p, "replaced");
  EXPECT_EQ(fs::read_file(p), "replaced");
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "a private file must stay private";
  fs::write_atomic(d.path() / "new", "");
  EXPECT_EQ(fs::read_file(d.path() / "new"), "");
  EXPECT_EQ(entries(d.path()), 2u) << "no temporary file may stay behind";

  EXPECT_EQ(os_error_code([&] { fs::read_file(d.path() / "missing"); }), ENOENT);
  EXPECT_EQ(os_error_code([&] { fs::read_file(d.path()); }), EISDIR);
  EXPECT_EQ(os_error_code([&] { fs::write_atomic(d.path() / "no" / "f", "x"); }), ENOENT);
  // Replacing onto a folder fails and removes the temporary file again.
  stdfs::create_directory(d.path() / "dir");
  // Only failure is required here, without naming the code. The count of three below is the two
  // files and the folder "dir".
  EXPECT_NE(os_error_code([&] { fs::write_atomic(d.path() / "dir", "x"); }), 0);
  EXPECT_EQ(entries(d.path()), 3u);
}

TEST(Files, LexistsCountsDanglingLinks) {
  fs::TempDir d;
  EXPECT_FALSE(fs::lexists(d.path() / "x"));
  stdfs::create_symlink(d.path() / "nowhere", d.path() / "x");
  EXPECT_TRUE(fs::lexists(d.path() / "x"));
  // A path below a dangling link cannot be reached; the answer is false and not an error.
  EXPECT_FALSE(fs::lexists(d.path() / "x" / "y"));
}

// Python's Path.resolve(strict=False): links followed as far as the path
// exists, ".." taken after the link it follows, the missing rest kept.
TEST(Files, ResolveFollowsLinksLikePython) {
  fs::TempDir t;
  stdfs::path d = fs::resolve(t.path());  // the temp folder itself may sit behind a link
  stdfs::create_directories(d / "real" / "sub");
  stdfs::create_directory_symlink(d / "real" / "sub", d / "abs");
  stdfs::create_directory_symlink("real/sub", d / "rel");
  // A relative target starts from the link's own folder: from real/sub, two steps up lead to the
  // temporary folder, so "up" points to its missing entry "outside".
  stdfs::create_symlink("../../outside", d / "real" / "sub" / "up");
  stdfs::create_symlink("loop2", d / "loop1");
  stdfs::create_symlink("loop1", d / "loop2");
  struct Case {
    std::string in;
    stdfs::path want;
  } cases[] = {
      {"abs", d / "real" / "sub"},
      {"rel/", d / "real" / "sub"},
      {"abs/..", d / "real"},
      {"abs/../../real/./sub", d / "real" / "sub"},
      {"abs/up", d / "outside"},
      {"abs/up/more/../x", d / "outside" / "x"},
      {"missing/../real", d / "real"},
      {"missing/a/b", d / "missing" / "a" / "b"},
      {"rel/new.hwpx", d / "real" / "sub" / "new.hwpx"},
  };
  // Links are followed before ".." is applied: "abs/.." goes to real/sub and then up to real,
  // while a purely textual reading would give the temporary folder itself.
  for (const auto& c : cases) EXPECT_EQ(fs::resolve(d / c.in), c.want) << c.in;
  EXPECT_EQ(fs::resolve("/.."), stdfs::path("/"));
  EXPECT_EQ(fs::resolve("/../a//b/."), stdfs::path("/a/b"));
  // A loop ends instead of spinning; the result stays under the folder.
  EXPECT_TRUE(fs::is_inside(fs::resolve(d / "loop1" / "x"), d));

  // The current folder belongs to the whole process, so both results are taken first and the old
  // folder is restored before anything is compared.
  stdfs::path cwd = stdfs::current_path();
  stdfs::current_path(d / "rel");
  stdfs::path here = fs::resolve(""), child = fs::resolve("a/../b");
  stdfs::current_path(cwd);
  EXPECT_EQ(here, d / "real" / "sub");
  EXPECT_EQ(child, d / "real" / "sub" / "b");
}

TEST(Files, InsideByComponents) {
  struct Case {
    const char* p;
    const char* folder;
    bool inside, inside_ci;
  } cases[] = {
      {"/a/b", "/a", true, true},
      {"/a", "/a", true, true},
      {"/a/", "/a", true, true},
      {"/a/./b", "/a/b/", true, true},
      {"/ab", "/a", false, false},
      {"/a", "/a/b", false, false},
      {"/A/b", "/a", false, true},
      {"/home/Ärger/x", "/home/ärger", false, true},
      {"/home/u/Downloads2/x", "/home/u/Downloads", false, false},
      {"a/b", "a", true, true},
      {"a/b", "/a", false, false},
  };
  // Whole components are compared, so "/ab" is not inside "/a", while a folder counts as inside
  // itself. A relative path is not inside an absolute one. The Ärger row needs case folding beyond
  // ASCII.
  for (const auto& c : cases) {
    EXPECT_EQ(fs::is_inside(c.p, c.folder), c.inside) << c.p << " in " << c.folder;
    EXPECT_EQ(fs::is_inside_ci(c.p, c.folder), c.inside_ci) << c.p << " in " << c.folder;
    // Linux file systems tell letter cases apart.
    EXPECT_EQ(fs::is_inside_native(c.p, c.folder), c.inside) << c.p << " in " << c.folder;
  }
  EXPECT_TRUE(fs::equal_ci("/Work/결과.HWPX", "/work/결과.hwpx/"));
  EXPECT_FALSE(fs::equal_ci("/work/a", "/work"));
}

TEST(Files, TempDirIsPrivateAndRemoved) {
  fs::TempDir parent;
  // Declared outside the block so that the path can still be checked after the destructor has
  // removed the folder.
  stdfs::path p;
  {
    fs::TempDir t("zl-test-", parent.path());
    p = t.path();
    EXPECT_EQ(p.parent_path(), parent.path());
    // Searching backwards from position 0 can only match at the start, so this tests the prefix.
    EXPECT_EQ(p.filename().string().rfind("zl-test-", 0), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    // Only the owner may enter, list or change the folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    stdfs::create_directories(p / "x" / "y");
    fs::write_file(p / "x" / "y" / "f", "1");
  }
  EXPECT_FALSE(fs::lexists(p));
  EXPECT_EQ(os_error_code([&] { fs::TempDir t("x", parent.path() / "missing"); }), ENOENT);
}

TEST(Files, Uuid4Hex) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    std::string u = fs::uuid4_hex();
    ASSERT_EQ(u.size(), 32u);
    EXPECT_EQ(u.find_first_not_of("0123456789abcdef"), std::string::npos) << u;
    // Without dashes, the version digit of a UUID is at index 12 and must be 4; the variant digit
    // at index 16 is one of 8, 9, a or b.
    EXPECT_EQ(u[12], '4') << u;
    EXPECT_NE(std::string("89ab").find(u[16]), std::string::npos) << u;
    seen.insert(u);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(Files, HomeDir) {
  const char* old = std::getenv("HOME");
  // Copied because setenv may invalidate the pointer from getenv. Afterwards old only tells
  // whether HOME was set at all, so that an unset HOME is not restored as empty.
  std::string saved = old ? old : "";
  ::setenv("HOME", "/srv/홈", 1);
  EXPECT_EQ(fs::home_dir(), stdfs::path("/srv/홈"));
  ::setenv("HOME", "", 1);
  EXPECT_FALSE(fs::home_dir().empty());  // from the password database
  if (old) {
    ::setenv("HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
}

// The Windows path grammar (Python's PureWindowsPath and ntpath.normpath).
TEST(WinPath, Grammar) {
  // A path is absolute only with both a drive and a root: "D:작업" has just the drive and "\작업" just
  // the root. A network share counts as the drive, and the anchor is the drive plus the root.
  struct Case {
    const char* p;
    const char* drive;
    bool root, absolute;
    const char* anchor;
    std::vector<std::string> parts;
    const char* normal;
  } cases[] = {
      {"C:\\Windows", "C:", true, true, "C:\\", {"C:\\", "Windows"}, "C:\\Windows"},
      {"c:/windows/temp", "c:", true, true, "c:\\", {"c:\\", "windows", "temp"}, "c:\\windows\\temp"},
      {"D:작업", "D:", false, false, "D:", {"D:", "작업"}, "D:작업"},
      {"\\작업", "", true, false, "\\", {"\\", "작업"}, "\\작업"},
      {"작업", "", false, false, "", {"작업"}, "작업"},
      {"", "", false, false, "", {}, "."},
      {"~\\작업", "", false, false, "", {"~", "작업"}, "~\\작업"},
      {"\\\\서버\\공유\\작업", "\\\\서버\\공유", true, true, "\\\\서버\\공유\\", {"\\\\서버\\공유\\", "작업"},
       "\\\\서버\\공유\\작업"},
      {"//서버/공유/작업", "\\\\서버\\공유", true, true, "\\\\서버\\공유\\", {"\\\\서버\\공유\\", "작업"},
       "\\\\서버\\공유\\작업"},
      {"\\\\server\\share", "\\\\server\\share", true, true, "\\\\server\\share\\", {"\\\\server\\share\\"},
       "\\\\server\\share"},
      {"\\\\?\\C:\\x.hwpx", "\\\\?\\C:", true, true, "\\\\?\\C:\\", {"\\\\?\\C:\\", "x.hwpx"}, "\\\\?\\C:\\x.hwpx"},
      {"\\\\.\\pipe\\x", "\\\\.\\pipe", true, true, "\\\\.\\pipe\\", {"\\\\.\\pipe\\", "x"}, "\\\\.\\pipe\\x"},
      {"\\\\?\\UNC\\srv\\shr\\x", "\\\\?\\UNC\\srv\\shr", true, true, "\\\\?\\UNC\\srv\\shr\\",
       {"\\\\?\\UNC\\srv\\shr\\", "x"}, "\\\\?\\UNC\\srv\\shr\\x"},
      {"C:\\Users\\..", "C:", true, true, "C:\\", {"C:\\", "Users", ".."}, "C:\\"},
      {"C:", "C:", false, false, "C:", {"C:"}, "C:"},
      {"C:\\a\\.\\b\\..\\c", "C:", true, true, "C:\\", {"C:\\", "a", "b", "..", "c"}, "C:\\a\\c"},
      {"C:\\..\\..\\x", "C:", true, true, "C:\\", {"C:\\", "..", "..", "x"}, "C:\\x"},
      {"..\\..\\x", "", false, false, "", {"..", "..", "x"}, "..\\..\\x"},
      {"C:/a//b/", "C:", true, true, "C:\\", {"C:\\", "a", "b"}, "C:\\a\\b"},
      {"작:\\x", "", false, false, "", {"작:", "x"}, "작:\\x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.p);
    EXPECT_EQ(fs::win::drive(c.p), c.drive);
    EXPECT_EQ(fs::win::has_root(c.p), c.root);
    EXPECT_EQ(fs::win::is_absolute(c.p), c.absolute);
    EXPECT_EQ(fs::win::anchor(c.p), c.anchor);
    // parts() drops "." but keeps "..", while normalize() also resolves "..": "C:\a\.\b\..\c"
    // gives the parts C:\, a, b, .., c and the normal form C:\a\c. Above a root ".." vanishes, but
    // "..\..\x" keeps both.
    EXPECT_EQ(fs::win::parts(c.p), c.parts);
    EXPECT_EQ(fs::win::normalize(c.p), c.normal);
  }
}

// Folder checks compare Windows paths component by component, ignoring case.
TEST(WinPath, InsideAndEqualIgnoreCase) {
  struct Case {
    const char* p;
    const char* folder;
    bool inside;
  } cases[] = {
      {"C:\\Windows", "C:\\Windows", true},
      {"c:\\windows\\temp", "C:\\Windows", true},
      {"C:/WINDOWS/System32", "c:\\windows\\", true},
      {"C:\\Windows2", "C:\\Windows", false},
      {"C:\\Program Files\\도구", "C:\\Program Files", true},
      {"C:\\Program Files (x86)\\도구", "C:\\Program Files", false},
      {"C:\\Program Files (x86)\\도구", "C:\\Program Files (x86)", true},
      {"D:\\Windows", "C:\\Windows", false},
      {"C:Windows\\x", "C:\\Windows", false},
      {"\\\\서버\\공유\\작업", "//서버/공유", true},
      {"C:\\Users\\ÄNDERN\\x", "c:\\users\\ändern", true},
      {"C:\\İ", "c:\\i\xCC\x87", true},
  };
  // The İ row needs full lower-casing, since that one letter becomes an i followed by a combining
  // dot. "C:Windows\x" has no root, so it is not under "C:\Windows".
  for (const auto& c : cases) EXPECT_EQ(fs::win::is_inside_ci(c.p, c.folder), c.inside) << c.p << " in " << c.folder;

  // A drive root: the normal form equals its own anchor.
  for (const char* root : {"C:\\", "D:\\", "C:\\Users\\.."}) {
    // "C:\Users\.." normalizes to "C:\", which is its own anchor, so a root is recognized even
    // when spelled in a roundabout way.
    std::string n = fs::win::normalize(root);
    EXPECT_TRUE(fs::win::equal_ci(n, fs::win::anchor(n))) << root;
  }
  EXPECT_FALSE(fs::win::equal_ci("C:\\Users", fs::win::anchor("C:\\Users")));
  EXPECT_TRUE(fs::win::equal_ci("c:/users/홍길동", "C:\\USERS\\홍길동\\"));
  // The first path starts at the drive's root, the second at the drive's current folder, so they
  // differ although drive and name agree.
  EXPECT_FALSE(fs::win::equal_ci("C:\\a", "C:a"));
}
