// Slot and place records: the slot map and the one function that makes them.
#include <stdexcept>

#include "fill/cellmap/finder.h"

namespace cellmap {

// Keeps slot places in insertion order beside an index by id, and turns kinds and records into
// names, key masks and JSON. Adder makes a Slot and its SlotPlace together and files the place
// under the slot's id, by which Where::at finds it again. The kind lookups in both directions read
// one table generated from CELLMAP_KINDS.
const SlotPlace& Where::at(std::string_view sid) const {
  const auto it = index_.find(std::string(sid));
  if (it == index_.end()) throw std::out_of_range("no slot " + std::string(sid));
  return items_[it->second].second;
}

SlotPlace& Where::at(std::string_view sid) {
  return const_cast<SlotPlace&>(static_cast<const Where&>(*this).at(sid));
}

bool Where::contains(std::string_view sid) const { return index_.count(std::string(sid)) != 0; }

SlotPlace& Where::insert(std::string sid, SlotPlace place) {
  // The size is read before the append, so it is the new item's index. An id already present keeps
  // its first index.
  index_.emplace(sid, items_.size());
  items_.emplace_back(std::move(sid), std::move(place));
  return items_.back().second;
}

std::string Adder::operator()(Kind kind, std::string path, const std::string& tid,
                              const zl::hwpx::Cell& cell, Extra extra) {
  // Ids follow the list's length: with two slots present the next is "S3". They stay distinct only
  // while the list does not shrink.
  std::string sid = "S" + std::to_string(slots_.size() + 1);
  Slot s;
  static_cast<Extra&>(s) = extra;  // the lists are shared, not copied
  s.id = sid;
  s.kind = kind;
  s.path = std::move(path);
  slots_.push_back(std::move(s));
  SlotPlace p;
  // The move must come after the slot has taken its copy of `extra` above.
  static_cast<Extra&>(p) = std::move(extra);
  p.tid = tid;
  p.cell = cell;
  p.cells = {cell};
  p.kind = kind;
  where_.insert(sid, std::move(p));
  return sid;
}

namespace {

struct KindRow {
  std::string_view name;
  unsigned keys;
};
// Rows are found by the numeric value of Kind, so their order must match the enumerators.
constexpr KindRow KINDS[] = {
#define CELLMAP_KIND_ROW(kind, name, writer, read_back, keys) {name, keys},
    CELLMAP_KINDS(CELLMAP_KIND_ROW)
#undef CELLMAP_KIND_ROW
};

const KindRow& row_of(Kind k) {
  const auto i = static_cast<std::size_t>(k);
  if (i >= KIND_COUNT) throw std::out_of_range("no slot kind " + std::to_string(i));
  return KINDS[i];
}

}  // namespace

std::string_view kind_name(Kind k) { return row_of(k).name; }

unsigned extra_keys(Kind k) { return row_of(k).keys; }

// Tests whether a key is present, not what it holds: a `multi` set to false still gives KEY_MULTI.
unsigned keys_of(const Extra& x) {
  return (x.unit ? KEY_UNIT : 0) | (x.occ ? KEY_OCC : 0) | (x.para ? KEY_PARA : 0) | (x.paras ? KEY_PARAS : 0) |
         (x.opt ? KEY_OPT : 0) | (x.key ? KEY_KEY : 0) | (x.options ? KEY_OPTIONS : 0) | (x.multi ? KEY_MULTI : 0);
}

// The inverse of kind_name; the match is exact, and an unknown name throws.
Kind kind_of(std::string_view name) {
  for (std::size_t i = 0; i < KIND_COUNT; ++i)
    if (KINDS[i].name == name) return static_cast<Kind>(i);
  throw std::out_of_range("no slot kind " + std::string(name));
}

namespace {

// The extra keys in the order the finder passes them for every kind.
void put_extra(zl::json::Json& j, const Extra& x) {
  if (x.options) j["options"] = *x.options;
  if (x.paras) j["paras"] = *x.paras;
  if (x.multi) j["multi"] = *x.multi;
  if (x.key) j["key"] = *x.key;
  if (x.unit) j["unit"] = *x.unit;
  if (x.para) j["para"] = *x.para;
  if (x.opt) j["opt"] = *x.opt;
  if (x.occ) j["occ"] = *x.occ;
}

}  // namespace

zl::json::Json to_json(const Slot& s) {
  zl::json::Json j = zl::json::Json::object();
  j["id"] = s.id;
  j["kind"] = kind_name(s.kind);
  j["path"] = s.path;
  put_extra(j, s);
  return j;
}

zl::json::Json to_json(const SlotPlace& p) {
  zl::json::Json j = zl::json::Json::object();
  j["tid"] = p.tid;
  // Only the number of cells is written, not their contents.
  j["cells"] = p.cells.size();
  j["kind"] = kind_name(p.kind);
  put_extra(j, p);
  // These three belong to the place alone, so the slot's JSON has no such keys.
  if (p.row) j["row"] = *p.row;
  if (p.end) j["end"] = *p.end;
  if (p.suffix) j["suffix"] = *p.suffix;
  return j;
}

}  // namespace cellmap
