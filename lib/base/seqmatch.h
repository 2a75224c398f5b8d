// Sequence matching by longest matching blocks (Ratcliff/Obershelp), the
// edit operations of Python's difflib.SequenceMatcher with autojunk=False:
// no item is ever junk and no item is set aside for being frequent, so the
// result stays the plain longest-block answer also for long sequences.
#pragma once
#include <cstddef>
#include <map>
#include <string_view>
#include <vector>

namespace zl::seqmatch {

struct Block {
  std::size_t a = 0, b = 0, size = 0;
  bool operator==(const Block&) const = default;
};

enum class Op { EQUAL, REPLACE, DELETE, INSERT };

struct Opcode {
  Op op;
  std::size_t i1, i2, j1, j2;  // a[i1:i2] becomes b[j1:j2]
  bool operator==(const Opcode&) const = default;
};

// "equal", "replace", "delete", "insert".
std::string_view name(Op op);

// Items are compared as ids: equal items must have equal ids.
// Matching blocks sorted by position, adjacent ones merged, ending with the
// sentinel (len(a), len(b), 0) as difflib does.
std::vector<Block> matching_blocks(const std::vector<int>& a, const std::vector<int>& b);
std::vector<Opcode> opcodes(const std::vector<int>& a, const std::vector<int>& b);

// Any items with operator< and operator==: mapped to ids, then matched.
template <class T>
std::vector<Opcode> opcodes_of(const std::vector<T>& a, const std::vector<T>& b) {
  std::map<T, int> ids;
  auto id = [&](const T& x) { return ids.emplace(x, (int)ids.size()).first->second; };
  std::vector<int> ia, ib;
  ia.reserve(a.size());
  ib.reserve(b.size());
  for (const T& x : a) ia.push_back(id(x));
  for (const T& x : b) ib.push_back(id(x));
  return opcodes(ia, ib);
}

}  // namespace zl::seqmatch
