/*
 * Checks SHA-256 hex digests against known values: each table entry is hashed in memory, then
 * written to a temporary folder and hashed as a file, while a missing file must raise an OSError
 * carrying ENOENT.
 */
#include "lib/base/hash.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/base/errors.h"
#include "lib/base/files.h"

TEST(Hash, Sha256KnownDigests) {
  struct Case {
    std::string in;
    const char* want;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"한글", "bd87f9bb68b67d2fa1cb82b6751820e946d5b1316d25d5fd96512fb4be44a2a8"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  zl::fs::TempDir d;
  for (const auto& c : cases) {
    EXPECT_EQ(zl::hash::sha256_hex(c.in), c.want);
    // The file form reads in chunks; a million bytes spans many of them.
    zl::fs::write_file(d.path() / "f", c.in);
    EXPECT_EQ(zl::hash::sha256_file_hex(d.path() / "f"), c.want);
  }
  // The length is explicit because a plain literal would end at the zero byte and be hashed as the
  // empty text.
  EXPECT_EQ(zl::hash::sha256_hex(std::string("\0", 1)),
            "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d");
}

TEST(Hash, MissingFileIsOSError) {
  zl::fs::TempDir d;
  try {
    zl::hash::sha256_file_hex(d.path() / "missing");
    FAIL();
  } catch (const zl::OSError& e) {
    EXPECT_EQ(e.code, ENOENT);
  }
}
