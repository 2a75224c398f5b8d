/*
 * Compares two id sequences and turns the result into edit steps. opcodes() asks matching_blocks()
 * for the common runs and walks the gaps between them; matching_blocks() builds one Matcher, takes
 * the longest run in a pair of ranges, and repeats on what lies to the left and right of it. The
 * Matcher's index of b and its two row buffers are shared by all those searches, so each search
 * must leave the rows zeroed for the next.
 */
#include "lib/base/seqmatch.h"

#include <algorithm>
#include <tuple>
#include <unordered_map>

namespace zl::seqmatch {

std::string_view name(Op op) {
  switch (op) {
    case Op::EQUAL: return "equal";
    case Op::REPLACE: return "replace";
    case Op::DELETE: return "delete";
    case Op::INSERT: return "insert";
  }
  return "";
}

namespace {

// Holds a and b by reference, so both vectors must outlive it.
struct Matcher {
  const std::vector<int>& a;
  const std::vector<int>& b;
  std::unordered_map<int, std::vector<std::size_t>> b2j;  // item -> its positions in b, ascending
  // Run lengths ending at b[j], indexed j + 1 so that j - 1 needs no test;
  // two rows swapped per a-item, with the touched cells reset after use.
  std::vector<std::size_t> prev, cur;
  std::vector<std::size_t> prev_touched, cur_touched;

  Matcher(const std::vector<int>& a_, const std::vector<int>& b_)
      : a(a_), b(b_), prev(b_.size() + 1, 0), cur(b_.size() + 1, 0) {
    for (std::size_t j = 0; j < b.size(); ++j) b2j[b[j]].push_back(j);
  }

  // Longest a[i:i+k] == b[j:j+k] inside the ranges; ties go to the smallest
  // i, then the smallest j (the first found, since both loops ascend).
  Block longest(std::size_t alo, std::size_t ahi, std::size_t blo, std::size_t bhi) {
    // Size 0 at the start of the ranges is the answer when nothing matches. Example: a = 1 2 3, b
    // = 2 3 4 gives {1, 0, 1} at i = 1, then k = 2 at i = 2, j = 1, so {1, 0, 2}.
    Block best{alo, blo, 0};
    for (std::size_t i = alo; i < ahi; ++i) {
      auto it = b2j.find(a[i]);
      if (it != b2j.end()) {
        const auto& js = it->second;
        // Positions before blo are never written to a row, so a run cannot reach back past the
        // start of the range.
        for (auto p = std::lower_bound(js.begin(), js.end(), blo); p != js.end() && *p < bhi; ++p) {
          std::size_t j = *p;
          std::size_t k = prev[j] + 1;  // prev[j] is the run ending at b[j-1]
          cur[j + 1] = k;
          cur_touched.push_back(j + 1);
          if (k > best.size) best = {i + 1 - k, j + 1 - k, k};
        }
      }
      // Clearing only the touched cells keeps a row's cost tied to its matches, not to the length
      // of b; after the swap cur is all zero again.
      for (std::size_t t : prev_touched) prev[t] = 0;
      prev_touched.clear();
      std::swap(prev, cur);
      std::swap(prev_touched, cur_touched);
    }
    for (std::size_t t : prev_touched) prev[t] = 0;
    prev_touched.clear();
    return best;
  }
};

}  // namespace

std::vector<Block> matching_blocks(const std::vector<int>& a, const std::vector<int>& b) {
  Matcher m(a, b);
  std::vector<Block> found;
  // An explicit stack in place of recursion; ranges come off last in, first out, hence the sort
  // below.
  std::vector<std::tuple<std::size_t, std::size_t, std::size_t, std::size_t>> open{{0, a.size(), 0, b.size()}};
  while (!open.empty()) {
    auto [alo, ahi, blo, bhi] = open.back();
    open.pop_back();
    Block x = m.longest(alo, ahi, blo, bhi);
    if (x.size == 0) continue;
    found.push_back(x);
    if (alo < x.a && blo < x.b) open.emplace_back(alo, x.a, blo, x.b);
    if (x.a + x.size < ahi && x.b + x.size < bhi) open.emplace_back(x.a + x.size, ahi, x.b + x.size, bhi);
  }
  std::sort(found.begin(), found.end(), [](const Block& l, const Block& r) {
    return std::tie(l.a, l.b, l.size) < std::tie(r.a, r.b, r.size);
  });
  std::vector<Block> merged;
  for (const Block& x : found) {
    if (!merged.empty() && merged.back().a + merged.back().size == x.a &&
        merged.back().b + merged.back().size == x.b) {
      merged.back().size += x.size;
    } else {
      merged.push_back(x);
    }
  }
  // Added after merging, so the sentinel stays a separate block even when the last match reaches
  // both ends.
  merged.push_back({a.size(), b.size(), 0});
  return merged;
}

std::vector<Opcode> opcodes(const std::vector<int>& a, const std::vector<int>& b) {
  std::vector<Opcode> out;
  std::size_t i = 0, j = 0;
  for (const Block& x : matching_blocks(a, b)) {
    // For a = 1 2 3, b = 2 3 4 the blocks are {1, 0, 2} and {3, 3, 0}: delete a[0:1], equal
    // a[1:3], and the sentinel brings out the final insert of b[2:3].
    if (i < x.a && j < x.b) {
      out.push_back({Op::REPLACE, i, x.a, j, x.b});
    } else if (i < x.a) {
      out.push_back({Op::DELETE, i, x.a, j, x.b});
    } else if (j < x.b) {
      out.push_back({Op::INSERT, i, x.a, j, x.b});
    }
    i = x.a + x.size;
    j = x.b + x.size;
    if (x.size) out.push_back({Op::EQUAL, x.a, i, x.b, j});
  }
  return out;
}

}  // namespace zl::seqmatch
