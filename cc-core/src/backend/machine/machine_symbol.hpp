// The symbols machine code refers to: call targets, block labels, float
// constants, string literals and selectors' own labels.
//
// One record serves the machine IR over virtual registers and the final
// machine instructions. The variant order is fixed (tables store it as a
// number), and every symbol has one text, the one the assembly shows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cc_core::machine {

struct MachineSymbol {
  enum class Kind : std::uint8_t { Global, Fastcall, Local, Float, String_, LocalRaw };
  Kind kind = Kind::Global;
  std::string name;         // Global, Fastcall, LocalRaw
  std::uint32_t number = 0;  // Local (the block id), Float, String_

  static MachineSymbol global(std::string n) { return {Kind::Global, std::move(n), 0}; }
  static MachineSymbol fastcall(std::string n) { return {Kind::Fastcall, std::move(n), 0}; }
  static MachineSymbol local(std::uint32_t block) { return {Kind::Local, {}, block}; }
  static MachineSymbol float_const(std::uint32_t n) { return {Kind::Float, {}, n}; }
  static MachineSymbol string_lit(std::uint32_t n) { return {Kind::String_, {}, n}; }
  static MachineSymbol local_raw(std::string n) { return {Kind::LocalRaw, std::move(n), 0}; }

  bool has_name() const {
    return kind == Kind::Global || kind == Kind::Fastcall || kind == Kind::LocalRaw;
  }
  // What a numbered symbol's number follows (".bb", "__fp", "__str"); empty
  // for a symbol written by its name.
  std::string_view number_prefix() const {
    switch (kind) {
      case Kind::Local: return ".bb";
      case Kind::Float: return "__fp";
      case Kind::String_: return "__str";
      case Kind::Global:
      case Kind::Fastcall:
      case Kind::LocalRaw: break;
    }
    return {};
  }
  bool operator==(const MachineSymbol&) const = default;
};

// The text of a symbol: names unchanged, ".bb<n>", "__fp<n>", "__str<n>".
std::string fmt_symbol(const MachineSymbol& s);
void append_symbol(std::string& out, const MachineSymbol& s);

}  // namespace cc_core::machine
