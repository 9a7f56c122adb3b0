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
// Bytes a value occupies in memory (F80 12, Void 0).
std::uint32_t type_byte_size(IrType ty);
// Bytes a scalar stack slot of the type reserves (4, 8 or 12).
std::uint32_t type_slot_size(IrType ty);
IrSizeClass type_size_class(IrType ty);

bool is_integer_type(IrType ty);   // I8..U64
bool is_signed_type(IrType ty);    // I8..I64
bool is_unsigned_type(IrType ty);  // U8..U64
bool is_float_type(IrType ty);     // F32, F64, F80
// Bit width of an integer type or Ptr (8, 16, 32, 64); 0 for the others.
unsigned int_width(IrType ty);

// Parses a printed name back ("i32" -> I32); false for an unknown text.
bool parse_type_name(std::string_view text, IrType& out);

}  // namespace ir
}  // namespace cc_core
