// The value types of the IR and their sizes.
//
// One byte per type; the numeric code is the variant's position. The tables
// here (printed name, memory size, stack-slot size, machine size class) are
// what the printer, the frame layout and the back end read.
#pragma once

#include <cstdint>
#include <string_view>

namespace cc_core {

enum class IrType : std::uint8_t {
  I8 = 0,
  I16 = 1,
  I32 = 2,
  I64 = 3,
  U8 = 4,
  U16 = 5,
  U32 = 6,
  U64 = 7,
  F32 = 8,
  F64 = 9,
  F80 = 10,
  Ptr = 11,
  Void = 12,
};

inline constexpr int kIrTypeCount = 13;

// Machine size codes: 0 none, 1 byte, 2 word, 3 long. The 64-bit and extended
// types are two longs; the single-register types leave the second code 0.
struct IrSizeClass {
  std::uint8_t first = 0;
  std::uint8_t second = 0;
  bool operator==(const IrSizeClass&) const = default;
};

namespace ir {

// "i8" ... "void".
std::string_view type_name(IrType ty);
// The enumerator's name ("I8" ... "Void"), the debug form.
std::string_view type_debug_name(IrType ty);
// The numeric columns of the type table, here so that the size and kind
// questions every pass asks per instruction compile to a load or a compare.
// A code past the table reads as Void.
struct IrTypeSizes {
  std::uint32_t bytes;
  std::uint32_t slot;
  IrSizeClass cls;
  unsigned width;
};
inline constexpr IrTypeSizes kIrTypeSizes[kIrTypeCount] = {
    {1, 4, {1, 0}, 8},   {2, 4, {2, 0}, 16}, {4, 4, {3, 0}, 32}, {8, 8, {3, 3}, 64},
    {1, 4, {1, 0}, 8},   {2, 4, {2, 0}, 16}, {4, 4, {3, 0}, 32}, {8, 8, {3, 3}, 64},
    {4, 4, {3, 0}, 0},   {8, 8, {3, 3}, 0},  {12, 12, {3, 3}, 0}, {4, 4, {3, 0}, 32},
    {0, 4, {0, 0}, 0},
};
inline const IrTypeSizes& type_sizes(IrType ty) {
  const auto i = static_cast<unsigned>(ty);
  return kIrTypeSizes[i < kIrTypeCount ? i : kIrTypeCount - 1];
}

// Bytes a value occupies in memory (F80 12, Void 0).
inline std::uint32_t type_byte_size(IrType ty) { return type_sizes(ty).bytes; }
// Bytes a scalar stack slot of the type reserves (4, 8 or 12).
inline std::uint32_t type_slot_size(IrType ty) { return type_sizes(ty).slot; }
inline IrSizeClass type_size_class(IrType ty) { return type_sizes(ty).cls; }

inline bool is_integer_type(IrType ty) { return ty <= IrType::U64; }  // I8..U64
inline bool is_signed_type(IrType ty) { return ty <= IrType::I64; }   // I8..I64
inline bool is_unsigned_type(IrType ty) {                              // U8..U64
  return ty >= IrType::U8 && ty <= IrType::U64;
}
inline bool is_float_type(IrType ty) {  // F32, F64, F80
  return ty >= IrType::F32 && ty <= IrType::F80;
}
// Bit width of an integer type or Ptr (8, 16, 32, 64); 0 for the others.
inline unsigned int_width(IrType ty) { return type_sizes(ty).width; }

// Parses a printed name back ("i32" -> I32); false for an unknown text.
bool parse_type_name(std::string_view text, IrType& out);

}  // namespace ir
}  // namespace cc_core
