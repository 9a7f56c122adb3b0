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

struct TypeInfo {
  std::string_view name;
  std::string_view debug;
  std::uint32_t bytes;
  std::uint32_t slot;
  IrSizeClass cls;
  unsigned width;
};

constexpr TypeInfo kTypes[kIrTypeCount] = {
    {"i8", "I8", 1, 4, {1, 0}, 8},     {"i16", "I16", 2, 4, {2, 0}, 16},
    {"i32", "I32", 4, 4, {3, 0}, 32},  {"i64", "I64", 8, 8, {3, 3}, 64},
    {"u8", "U8", 1, 4, {1, 0}, 8},     {"u16", "U16", 2, 4, {2, 0}, 16},
    {"u32", "U32", 4, 4, {3, 0}, 32},  {"u64", "U64", 8, 8, {3, 3}, 64},
    {"f32", "F32", 4, 4, {3, 0}, 0},   {"f64", "F64", 8, 8, {3, 3}, 0},
    {"f80", "F80", 12, 12, {3, 3}, 0}, {"ptr", "Ptr", 4, 4, {3, 0}, 32},
    {"void", "Void", 0, 4, {0, 0}, 0},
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
std::uint32_t type_byte_size(IrType ty) {
  return info(ty).bytes;
}
std::uint32_t type_slot_size(IrType ty) {
  return info(ty).slot;
}
IrSizeClass type_size_class(IrType ty) {
  return info(ty).cls;
}

bool is_integer_type(IrType ty) {
  return ty <= IrType::U64;
}
bool is_signed_type(IrType ty) {
  return ty <= IrType::I64;
}
bool is_unsigned_type(IrType ty) {
  return ty >= IrType::U8 && ty <= IrType::U64;
}
bool is_float_type(IrType ty) {
  return ty >= IrType::F32 && ty <= IrType::F80;
}
unsigned int_width(IrType ty) {
  return info(ty).width;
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
