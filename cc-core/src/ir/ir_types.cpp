// Tables of the IR value types: names, sizes and size classes.
//
// Everything is a lookup by the type's numeric code, so the tables below
// must stay in variant order.
#include <cstdio>
#include <cstdlib>

#include "cc-core/ir/ir.hpp"
#include "cc-core/ir/types.hpp"

namespace cc_core::ir {
namespace {

// The names; the sizes sit in the header's table.
struct TypeInfo {
  std::string_view name;
  std::string_view debug;
};

constexpr TypeInfo kTypes[kIrTypeCount] = {
    {"i8", "I8"},   {"i16", "I16"}, {"i32", "I32"}, {"i64", "I64"}, {"u8", "U8"},
    {"u16", "U16"}, {"u32", "U32"}, {"u64", "U64"}, {"f32", "F32"}, {"f64", "F64"},
    {"f80", "F80"}, {"ptr", "Ptr"}, {"void", "Void"},
};

const TypeInfo& info(IrType ty) {
  auto i = static_cast<unsigned>(ty);
  return kTypes[i < kIrTypeCount ? i : kIrTypeCount - 1];
}

}  // namespace

std::string_view type_name(IrType ty) {
  return info(ty).name;
}
std::string_view type_debug_name(IrType ty) {
  return info(ty).debug;
}
bool parse_type_name(std::string_view text, IrType& out) {
  for (int i = 0; i < kIrTypeCount; ++i) {
    if (kTypes[i].name == text) {
      out = static_cast<IrType>(i);
      return true;
    }
  }
  return false;
}

void internal_error(const char* what) {
  std::fprintf(stderr, "da-zo: internal compiler error: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

}  // namespace cc_core::ir
