// The byte encoding of tag maps for the build cache.
//
// The reader works on a borrowed byte span with one cursor. Every read
// checks the bytes left first, list counts are never trusted for
// allocation, strings must be valid UTF-8, and type nesting is bounded, so
// hostile input ends the decoding with no map rather than exhausting memory
// or the stack.
#include "cc-core/tag_map.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

namespace cc_core::ast {

using namespace types;

namespace {

// --- Writer ------------------------------------------------------------------

void put_u8(std::vector<std::uint8_t>& o, std::uint8_t v) {
  o.push_back(v);
}
void put_flag(std::vector<std::uint8_t>& o, bool v) {
  o.push_back(v ? 1 : 0);
}
void put_u32(std::vector<std::uint8_t>& o, std::uint32_t v) {
  // Lowest byte first, whatever the byte order of the machine: 0x01020304 is stored as 04 03 02
  // 01. Cursor::u32 puts it together the same way.
  for (int i = 0; i < 4; ++i) o.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put_u64(std::vector<std::uint8_t>& o, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) o.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void encode_str(std::vector<std::uint8_t>& o, const std::string& s) {
  // A byte count and then the bytes, with no terminator: "ab" is 02 00 00 00 61 62. Zero bytes
  // inside the string therefore survive.
  put_u32(o, static_cast<std::uint32_t>(s.size()));
  o.insert(o.end(), s.begin(), s.end());
}
void put_opt_str(std::vector<std::uint8_t>& o, const std::optional<std::string>& s) {
  // An absent value costs one zero byte; a present one is a 1 followed by the value. The other
  // optional writers use the same shape, and Cursor::present reads it back.
  put_flag(o, s.has_value());
  if (s) encode_str(o, *s);
}
void put_opt_u32(std::vector<std::uint8_t>& o, const std::optional<std::uint32_t>& v) {
  put_flag(o, v.has_value());
  if (v) put_u32(o, *v);
}
void put_opt_u64(std::vector<std::uint8_t>& o, const std::optional<std::uint64_t>& v) {
  put_flag(o, v.has_value());
  if (v) put_u64(o, *v);
}

// Takes at least three bytes, one per field when nothing is set. The minimum item sizes in the
// reader rely on that.
void encode_attrs(std::vector<std::uint8_t>& o, const AggregateAttrs& a) {
  put_flag(o, a.packed);
  put_opt_u32(o, a.aligned);
  put_opt_u32(o, a.cap);
}

// The fields have no names or tags in the output, so their order is the format. A change here must
// be matched in decode_member, and in the minimum size that decode_aggregate passes to count().
void encode_member(std::vector<std::uint8_t>& o, const Member& m) {
  encode_str(o, m.name);
  // Recurses into the member's type, which may itself be an aggregate with members.
  encode_ctype(m.type, o);
  put_opt_u64(o, m.bit_width);
  put_flag(o, m.placement.has_value());
  if (m.placement) {
    put_u32(o, m.placement->container_offset);
    put_u8(o, m.placement->shift);
    put_u8(o, m.placement->width);
    put_u8(o, static_cast<std::uint8_t>(m.placement->container));
    put_flag(o, m.placement->is_signed);
  }
  encode_attrs(o, m.attrs);
  put_flag(o, m.is_const);
  put_flag(o, m.is_volatile);
  put_flag(o, m.is_restrict);
}

// Read back by decode_param in exactly this order.
void encode_param(std::vector<std::uint8_t>& o, const Param& p) {
  put_opt_str(o, p.name);
  encode_ctype(p.type, o);
  put_flag(o, p.is_const);
  put_flag(o, p.is_volatile);
  put_flag(o, p.is_restrict);
  put_flag(o, p.array_const);
  put_flag(o, p.array_volatile);
  put_flag(o, p.array_restrict);
  put_opt_str(o, p.reg);
}

void encode_aggregate(std::vector<std::uint8_t>& o, const AggregateBody& a) {
  put_opt_str(o, a.tag);
  // Keeps a type without a body apart from one with an empty body: the first writes a 0, the
  // second a 1 and then a count of zero.
  put_flag(o, a.members.has_value());
  if (a.members) {
    put_u32(o, static_cast<std::uint32_t>(a.members->size()));
    for (const Member& m : *a.members) encode_member(o, m);
  }
  encode_attrs(o, a.attrs);
}

// --- Reader ------------------------------------------------------------------

bool valid_utf8(const std::uint8_t* p, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    std::uint8_t b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t need;
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      // These bounds apply to the first continuation byte. E0 80 80 fails here as an overlong
      // form, and ED A0 80 fails as a surrogate.
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    // i is below n here, so the subtraction cannot wrap, and the check keeps the loop below from
    // reading past the end.
    if (n - i - 1 < need) return false;
    for (std::size_t k = 1; k <= need; ++k) {
      if (p[i + k] < lo || p[i + k] > hi) return false;
      lo = 0x80, hi = 0xBF;
    }
    i += need + 1;
  }
  return true;
}

// Reads report failure by returning false. A failed compound read may already have consumed its
// first part, so callers give up at the first false and do not retry. The bytes are borrowed and
// must outlive the cursor.
class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> b) : data_(b.data()), len_(b.size()) {}

  // pos_ never passes len_, because a read advances only after checking this value; so the
  // subtraction cannot wrap.
  std::size_t left() const { return len_ - pos_; }

  bool u8(std::uint8_t& v) {
    if (left() < 1) return false;
    v = data_[pos_++];
    return true;
  }
  bool flag(bool& v) {
    std::uint8_t b;
    if (!u8(b)) return false;
    // Any nonzero byte counts as true here, unlike the marker of an optional below.
    v = b != 0;
    return true;
  }
  // An optional's marker: present only for the byte 1.
  bool present(bool& v) {
    std::uint8_t b;
    if (!u8(b)) return false;
    v = b == 1;
    return true;
  }
  bool u32(std::uint32_t& v) {
    if (left() < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(data_[pos_ + i]) << (8 * i);
    pos_ += 4;
    return true;
  }
  bool u64(std::uint64_t& v) {
    if (left() < 8) return false;
    v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(data_[pos_ + i]) << (8 * i);
    pos_ += 8;
    return true;
  }
  bool str(std::string& s) {
    std::uint32_t n;
    // Compares the length with what is left instead of adding it to the position, so a huge length
    // cannot overflow, and nothing is allocated before it has passed.
    if (!u32(n) || left() < n) return false;
    if (!valid_utf8(data_ + pos_, n)) return false;
    s.assign(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return true;
  }
  bool opt_str(std::optional<std::string>& s) {
    bool p;
    if (!present(p)) return false;
    if (!p) {
      s.reset();
      return true;
    }
    // Reads into a local first, so the caller's value is replaced only once the whole string has
    // been accepted.
    std::string v;
    if (!str(v)) return false;
    s = std::move(v);
    return true;
  }
  bool opt_u32(std::optional<std::uint32_t>& v) {
    bool p;
    if (!present(p)) return false;
    if (!p) {
      v.reset();
      return true;
    }
    std::uint32_t x;
    if (!u32(x)) return false;
    v = x;
    return true;
  }
  bool opt_u64(std::optional<std::uint64_t>& v) {
    bool p;
    if (!present(p)) return false;
    if (!p) {
      v.reset();
      return true;
    }
    std::uint64_t x;
    if (!u64(x)) return false;
    v = x;
    return true;
  }
  // A list count that the remaining input can meet, each item taking at
  // least `min_item` bytes.
  bool count(std::uint32_t& n, std::size_t min_item) {
    if (!u32(n)) return false;
    // The product is taken in 64 bits so that a large count cannot wrap to a small one. A count of
    // 1000 with items of 13 bytes needs 13000 bytes, so it is refused at once when only 100 are
    // left.
    return static_cast<std::uint64_t>(n) * min_item <= left();
  }

 private:
  const std::uint8_t* data_;
  std::size_t len_;
  std::size_t pos_ = 0;
};

// Declared ahead because members, parameters and child types contain types, so the functions below
// and this one call each other.
bool decode_ctype(Cursor& c, CType& out, unsigned depth);

bool decode_attrs(Cursor& c, AggregateAttrs& a) {
  // The && chain reads from left to right and stops at the first failure, which keeps the fields
  // in the order encode_attrs wrote them.
  return c.flag(a.packed) && c.opt_u32(a.aligned) && c.opt_u32(a.cap);
}

bool decode_member(Cursor& c, Member& m, unsigned depth) {
  if (!c.str(m.name) || !decode_ctype(c, m.type, depth) || !c.opt_u64(m.bit_width)) return false;
  bool has_placement;
  // When the marker says no, m.placement keeps its empty state from construction.
  if (!c.present(has_placement)) return false;
  if (has_placement) {
    BitFieldPlacement p;
    std::uint8_t container;
    if (!c.u32(p.container_offset) || !c.u8(p.shift) || !c.u8(p.width) || !c.u8(container) ||
        !c.flag(p.is_signed))
      return false;
    // A byte above 12 is lowered to 12 before the cast, so 200 becomes 12 and decoding goes on
    // instead of failing.
    p.container = static_cast<IrType>(std::min<std::uint8_t>(container, 12));
    m.placement = p;
  }
  return decode_attrs(c, m.attrs) && c.flag(m.is_const) && c.flag(m.is_volatile) &&
         c.flag(m.is_restrict);
}

bool decode_param(Cursor& c, Param& p, unsigned depth) {
  return c.opt_str(p.name) && decode_ctype(c, p.type, depth) && c.flag(p.is_const) &&
         c.flag(p.is_volatile) && c.flag(p.is_restrict) && c.flag(p.array_const) &&
         c.flag(p.array_volatile) && c.flag(p.array_restrict) && c.opt_str(p.reg);
}

bool decode_aggregate(Cursor& c, AggregateBody& a, unsigned depth) {
  // The tag comes before the members and the attributes after them, as in encode_aggregate.
  if (!c.opt_str(a.tag)) return false;
  bool has_members;
  if (!c.present(has_members)) return false;
  if (has_members) {
    std::uint32_t n;
    // A member takes at least 4 + 1 + 1 + 1 + 3 + 3 bytes.
    if (!c.count(n, 13)) return false;
    // Grows as members arrive and is not reserved from n. It reaches the aggregate only when the
    // whole list has been read.
    std::vector<Member> members;
    for (std::uint32_t i = 0; i < n; ++i) {
      Member m;
      if (!decode_member(c, m, depth)) return false;
      members.push_back(std::move(m));
    }
    a.members = std::move(members);
  }
  return decode_attrs(c, a.attrs);
}

// Reads a nested type and boxes it. The depth is passed on as it is, since decode_ctype adds the
// level itself.
bool decode_child(Cursor& c, TypeBox<CType>& box, unsigned depth) {
  CType t;
  if (!decode_ctype(c, t, depth)) return false;
  box = TypeBox<CType>(std::move(t));
  return true;
}

bool decode_ctype(Cursor& c, CType& out, unsigned depth) {
  // Tested before a byte is read, and counted up for whatever lies inside this type. A long run of
  // pointer tags thus ends in failure after kMaxTagTypeDepth levels.
  if (depth >= kMaxTagTypeDepth) return false;
  ++depth;
  std::uint8_t tag = 0;
  // The tag byte is the numeric value of TypeTag, so reordering that enum changes the format.
  // Values past the last known tag are turned down before the cast.
  if (!c.u8(tag) || tag > 14) return false;
  switch (static_cast<TypeTag>(tag)) {
    case TypeTag::Void:
      out = CType(VoidType{});
      return true;
    case TypeTag::Bool:
      out = CType(BoolType{});
      return true;
    case TypeTag::Int: {
      IntType i;
      if (!c.flag(i.is_signed) || !c.u8(i.rank)) return false;
      // The rank's top bit says a typedef's alignment follows.
      if ((i.rank & 0x80) && !c.u32(i.align)) return false;
      // Drops the marker bit and then limits the rank: a byte of 0x82 has the alignment read first
      // and leaves rank 2. A rank above kRankLongLong becomes kRankLongLong.
      i.rank = std::min<std::uint8_t>(i.rank & 0x7f, kRankLongLong);
      out = CType(i);
      return true;
    }
    case TypeTag::Float:
    case TypeTag::Complex: {
      std::uint8_t k;
      if (!c.u8(k)) return false;
      // Any kind past kDouble is read as kLongDouble, so unknown kinds do not fail.
      if (k > kDouble) k = kLongDouble;
      if (tag == static_cast<std::uint8_t>(TypeTag::Float))
        out = CType(FloatType{k});
      else
        out = CType(ComplexType{k});
      return true;
    }
    case TypeTag::Pointer: {
      PointerType p;
      // The pointee comes first and its five qualifier flags after it, as encode_ctype writes
      // them.
      if (!decode_child(c, p.pointee, depth) || !c.flag(p.pointee_const) ||
          !c.flag(p.pointee_volatile) || !c.flag(p.restrict) || !c.flag(p.self_const) ||
          !c.flag(p.self_volatile))
        return false;
      out = CType(std::move(p));
      return true;
    }
    case TypeTag::Array: {
      ArrayType a;
      // An absent length stays distinct from a length of zero.
      if (!decode_child(c, a.element, depth) || !c.opt_u64(a.length)) return false;
      out = CType(std::move(a));
      return true;
    }
    case TypeTag::Vla: {
      VlaType v;
      if (!decode_child(c, v.element, depth)) return false;
      out = CType(std::move(v));
      return true;
    }
    case TypeTag::Function: {
      FunctionType f;
      if (!decode_child(c, f.ret, depth)) return false;
      std::uint32_t n;
      // A parameter takes at least 1 + 1 + 6 + 1 bytes.
      if (!c.count(n, 9)) return false;
      for (std::uint32_t i = 0; i < n; ++i) {
        Param p;
        if (!decode_param(c, p, depth)) return false;
        f.params.push_back(std::move(p));
      }
      if (!c.flag(f.variadic) || !c.flag(f.prototyped) || !c.u8(f.conv)) return false;
      // An unknown calling convention falls back to 0.
      if (f.conv > 3) f.conv = 0;
      out = CType(std::move(f));
      return true;
    }
    case TypeTag::Struct: {
      StructType s;
      if (!decode_aggregate(c, s, depth)) return false;
      out = CType(std::move(s));
      return true;
    }
    case TypeTag::Union: {
      UnionType u;
      if (!decode_aggregate(c, u, depth)) return false;
      out = CType(std::move(u));
      return true;
    }
    case TypeTag::Enum: {
      EnumType e;
      if (!c.opt_str(e.tag)) return false;
      bool has_list;
      if (!c.present(has_list)) return false;
      if (has_list) {
        std::uint32_t n;
        // Twelve bytes are the four of an empty name's length and the eight of the value.
        if (!c.count(n, 12)) return false;  // name length and value
        std::vector<Enumerator> list;
        for (std::uint32_t i = 0; i < n; ++i) {
          Enumerator en;
          std::uint64_t v;
          if (!c.str(en.name) || !c.u64(v)) return false;
          // Values travel as unsigned bits and are cast back, so -1 is stored as eight FF bytes
          // and returns as -1.
          en.value = static_cast<std::int64_t>(v);
          list.push_back(std::move(en));
        }
        e.enumerators = std::move(list);
      }
      out = CType(std::move(e));
      return true;
    }
    case TypeTag::TypedefName: {
      TypedefNameType t;
      if (!c.str(t.name)) return false;
      out = CType(std::move(t));
      return true;
    }
    case TypeTag::TagRef: {
      TagRefType r;
      if (!c.str(r.tag) || !c.u64(r.identity) || !decode_attrs(c, r.attrs)) return false;
      out = CType(std::move(r));
      return true;
    }
    case TypeTag::Placeholder:
      out = CType(PlaceholderType{});
      return true;
  }
  return false;
}

}  // namespace

// Writes the tag byte and then the fields of that kind. Types without fields, such as VoidType,
// match no branch and end after the tag. Children are written by recursion, so the depth follows
// the type itself; decode_ctype is the mirror image.
void encode_ctype(const CType& t, std::vector<std::uint8_t>& o) {
  put_u8(o, static_cast<std::uint8_t>(t.tag()));
  t.visit(
      [&](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, IntType>) {
          put_flag(o, k.is_signed);
          // The top bit of the rank byte announces an alignment: rank 2 with alignment 8 is 82 08
          // 00 00 00, and without one just 02. The rank itself must stay below 0x80.
          put_u8(o, static_cast<std::uint8_t>(k.rank | (k.align ? 0x80 : 0)));
          if (k.align) put_u32(o, k.align);
        } else if constexpr (std::is_same_v<K, FloatType> || std::is_same_v<K, ComplexType>) {
          put_u8(o, k.kind);
        } else if constexpr (std::is_same_v<K, PointerType>) {
          encode_ctype(*k.pointee, o);
          put_flag(o, k.pointee_const);
          put_flag(o, k.pointee_volatile);
          put_flag(o, k.restrict);
          put_flag(o, k.self_const);
          put_flag(o, k.self_volatile);
        } else if constexpr (std::is_same_v<K, ArrayType>) {
          encode_ctype(*k.element, o);
          put_opt_u64(o, k.length);
        } else if constexpr (std::is_same_v<K, VlaType>) {
          encode_ctype(*k.element, o);
        } else if constexpr (std::is_same_v<K, FunctionType>) {
          encode_ctype(*k.ret, o);
          put_u32(o, static_cast<std::uint32_t>(k.params.size()));
          for (const Param& p : k.params) encode_param(o, p);
          put_flag(o, k.variadic);
          put_flag(o, k.prototyped);
          put_u8(o, k.conv);
        } else if constexpr (std::is_same_v<K, StructType> || std::is_same_v<K, UnionType>) {
          // Both kinds share one layout; the tag byte already written tells them apart.
          encode_aggregate(o, k);
        } else if constexpr (std::is_same_v<K, EnumType>) {
          put_opt_str(o, k.tag);
          put_flag(o, k.enumerators.has_value());
          if (k.enumerators) {
            put_u32(o, static_cast<std::uint32_t>(k.enumerators->size()));
            for (const Enumerator& e : *k.enumerators) {
              encode_str(o, e.name);
              put_u64(o, static_cast<std::uint64_t>(e.value));
            }
          }
        } else if constexpr (std::is_same_v<K, TypedefNameType>) {
          encode_str(o, k.name);
        } else if constexpr (std::is_same_v<K, TagRefType>) {
          encode_str(o, k.tag);
          put_u64(o, k.identity);
          encode_attrs(o, k.attrs);
        }
      });
}

std::vector<std::uint8_t> encode_cache_metadata(const TagMap& map) {
  std::vector<const TagMap::value_type*> entries;
  entries.reserve(map.size());
  for (const auto& e : map) entries.push_back(&e);
  // Sorting by key makes the bytes depend on the contents alone, not on the order in which the map
  // happens to iterate. Pointers are sorted so that no entry is copied.
  std::sort(entries.begin(), entries.end(),
            [](const auto* a, const auto* b) { return a->first < b->first; });
  std::vector<std::uint8_t> out;
  put_u32(out, static_cast<std::uint32_t>(entries.size()));
  for (const auto* e : entries) {
    encode_str(out, e->first);
    encode_ctype(e->second, out);
  }
  return out;
}

std::optional<TagMap> decode_cache_metadata(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4) return std::nullopt;
  Cursor c(bytes);
  std::uint32_t n;
  // An entry takes at least a key length and a tag byte.
  if (!c.count(n, 5)) return std::nullopt;
  TagMap map;
  for (std::uint32_t i = 0; i < n; ++i) {
    std::string key;
    CType t;
    // One bad entry discards the whole map, so a caller never gets part of one.
    if (!c.str(key) || !decode_ctype(c, t, 0)) return std::nullopt;
    // If a key occurs twice, the later entry replaces the earlier one.
    map.insert_or_assign(std::move(key), std::move(t));
  }
  return map;
}

// Reads a single type without the count and key that surround types in the cache.
std::optional<CType> decode_ctype_bytes(std::span<const std::uint8_t> bytes) {
  Cursor c(bytes);
  CType t;
  if (!decode_ctype(c, t, 0)) return std::nullopt;
  return t;
}

void refer_to_tags_by_name(types::CType& root, const HashMap<std::string, types::TypeTag>& kinds) {
  // An explicit work list stands in for recursion. It holds pointers into the tree, which stay
  // valid because only reference nodes are replaced, and those have no children on the list.
  std::vector<types::CType*> work{&root};
  while (!work.empty()) {
    types::CType* t = work.back();
    work.pop_back();
    if (auto* r = t->get_if<types::TagRefType>()) {
      // The name and attributes are copied out first because r points into *t, which is
      // overwritten below. members stays unset, so the result names the type without a body and
      // gives the walk nothing further to enter.
      types::AggregateBody body;
      body.tag = r->tag;
      body.attrs = r->attrs;
      auto k = kinds.find(r->tag);
      // A tag that is not in kinds, or is there as anything but a union, becomes a struct.
      if (k != kinds.end() && k->second == types::TypeTag::Union)
        *t = types::CType(types::UnionType{body});
      else
        *t = types::CType(types::StructType{body});
    } else if (auto* p = t->get_if<types::PointerType>()) {
      work.push_back(&*p->pointee);
    } else if (auto* a = t->get_if<types::ArrayType>()) {
      work.push_back(&*a->element);
    } else if (auto* v = t->get_if<types::VlaType>()) {
      work.push_back(&*v->element);
    } else if (auto* fn = t->get_if<types::FunctionType>()) {
      work.push_back(&*fn->ret);
      for (types::Param& q : fn->params.mut()) work.push_back(&q.type);
    } else if (auto* ag = t->aggregate(); ag && ag->members) {
      for (types::Member& m : *ag->members) work.push_back(&m.type);
    }
  }
}

}  // namespace cc_core::ast
