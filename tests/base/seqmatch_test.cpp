#include "lib/base/seqmatch.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace zl::seqmatch {
void PrintTo(const Opcode& o, std::ostream* os) {
  *os << name(o.op) << "(" << o.i1 << "," << o.i2 << "," << o.j1 << "," << o.j2 << ")";
}
}  // namespace zl::seqmatch

using zl::seqmatch::Op;
using zl::seqmatch::Opcode;

namespace {

std::vector<char> chars(const std::string& s) { return {s.begin(), s.end()}; }

struct Case {
  std::string a, b;
  std::vector<Opcode> want;
};

}  // namespace

TEST(SeqMatch, OpcodesOfSmallSequences) {
  // Each worked by hand: the longest block first, the earliest in a on a tie,
  // then the earliest in b; the open ranges left and right of it after.
  const std::vector<Case> cases = {
      {"", "", {}},
      {"", "abc", {{Op::INSERT, 0, 0, 0, 3}}},
      {"abc", "", {{Op::DELETE, 0, 3, 0, 0}}},
      {"abc", "abc", {{Op::EQUAL, 0, 3, 0, 3}}},
      {"abxcd", "abcd", {{Op::EQUAL, 0, 2, 0, 2}, {Op::DELETE, 2, 3, 2, 2}, {Op::EQUAL, 3, 5, 2, 4}}},
      {"qabxcd", "abycdf",
       {{Op::DELETE, 0, 1, 0, 0}, {Op::EQUAL, 1, 3, 0, 2}, {Op::REPLACE, 3, 4, 2, 3},
        {Op::EQUAL, 4, 6, 3, 5}, {Op::INSERT, 6, 6, 5, 6}}},
      // Tie on length 1: 'a' at a[0] is taken, matched with b[1].
      {"ab", "ba", {{Op::INSERT, 0, 0, 0, 1}, {Op::EQUAL, 0, 1, 1, 2}, {Op::DELETE, 1, 2, 2, 2}}},
      {"abcabc", "cbacba",
       {{Op::INSERT, 0, 0, 0, 2}, {Op::EQUAL, 0, 1, 2, 3}, {Op::INSERT, 1, 1, 3, 4},
        {Op::EQUAL, 1, 2, 4, 5}, {Op::DELETE, 2, 3, 5, 5}, {Op::EQUAL, 3, 4, 5, 6},
        {Op::DELETE, 4, 6, 6, 6}}},
      // Adjacent blocks found separately are merged into one "equal".
      {"abcd", "abcd", {{Op::EQUAL, 0, 4, 0, 4}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zl::seqmatch::opcodes_of(chars(c.a), chars(c.b)), c.want) << c.a << " / " << c.b;
  }
}

TEST(SeqMatch, FrequentItemsAreNeverSetAside) {
  // 200 equal items in b of 201: a frequency heuristic would drop them and
  // match only the single 1; the plain rule matches the run of 200.
  std::vector<int> a{1}, b(200, 0);
  a.insert(a.end(), 200, 0);
  b.push_back(1);
  std::vector<Opcode> want = {{Op::DELETE, 0, 1, 0, 0}, {Op::EQUAL, 1, 201, 0, 200}, {Op::INSERT, 201, 201, 200, 201}};
  EXPECT_EQ(zl::seqmatch::opcodes(a, b), want);
}

TEST(SeqMatch, LongSequenceWithScatteredEdits) {
  // 300 items 0..299 (each once) against the same with item 100 replaced and
  // 250 removed: three equal runs around one replace and one delete.
  std::vector<int> a, b;
  for (int i = 0; i < 300; ++i) a.push_back(i);
  for (int i = 0; i < 300; ++i) {
    if (i == 100) b.push_back(-1);
    else if (i != 250) b.push_back(i);
  }
  std::vector<Opcode> want = {{Op::EQUAL, 0, 100, 0, 100}, {Op::REPLACE, 100, 101, 100, 101},
                              {Op::EQUAL, 101, 250, 101, 250}, {Op::DELETE, 250, 251, 250, 250},
                              {Op::EQUAL, 251, 300, 250, 299}};
  EXPECT_EQ(zl::seqmatch::opcodes(a, b), want);
  EXPECT_EQ(zl::seqmatch::name(Op::REPLACE), "replace");
}
