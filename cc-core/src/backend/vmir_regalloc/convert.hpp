// Register-class conversion of spill candidates (see convert.cpp).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "backend/vmir_memfold/memfold.hpp"
#include "backend/vmir_regalloc/regalloc.hpp"

namespace cc_core::vmir_regalloc {

// What one call of the spilling driver has converted, growing only.
struct ConversionSets {
  VRegSet data_converted;  // data registers moved into an address register
  VRegSet addr_converted;  // address registers moved into a data register
  VRegSet targets;         // the registers of the other bank that received them
};

// What the conversions read of the function beyond the blocks that name the
// register: the screen over every instruction, the loop shape, the flags
// live after each instruction and each instruction's definitions and uses.
// `fresh_conversion_facts` makes them from the function when asked for; a
// caller that rewrites the function round after round keeps them and makes
// again only what its rewrites changed.
class ConversionFacts {
 public:
  virtual ~ConversionFacts() = default;
  // Whether no instruction of the function fails the screen.
  virtual bool screen_passes() = 0;
  // Whether the function has more than one block and no loop inside another.
  virtual bool shallow() = 0;
  // The flags live after each instruction of block b.
  virtual std::span<const std::uint16_t> flags_after(std::size_t b) = 0;
  // The definitions and uses of block b's instructions.
  virtual const vmir_memfold::InstrRegisterLists& lists(std::size_t b) = 0;
  // The fixed registers of the function, when kept (null: made from the
  // blocks when asked for).
  virtual const FixedTally* fixed_regs() { return nullptr; }
  // Room for a rewritten block's list, kept by a caller that rewrites round
  // after round so that a large block's list is not asked of the allocator
  // every round (null: none kept). It is empty between rewrites.
  virtual std::vector<VmInstr>* block_room() { return nullptr; }
};
std::unique_ptr<ConversionFacts> fresh_conversion_facts(const VmFunction& fn);

// Whether an instruction's flags or helpers make a class change unsafe.
bool screen_fails(const VmInstr& in);

bool address_home_allowed(const VmFunction& fn, const VReg& v);
bool address_home_allowed(const VmFunction& fn, const VReg& v, ConversionFacts& facts,
                          std::span<const char> naming = {});
// `naming`, when not empty, has a nonzero entry for every block that names
// v: the other blocks are looked at only when v is live at one of their ends.
bool free_register_over_range(const std::vector<VmBlock>& blocks, const vmir::VmLiveness& live, const VReg& v,
                              std::uint8_t target_bank, RegSet reserved, bool a5, ConversionFacts& facts,
                              std::span<const char> naming = {});
bool fits_in_address_register(const VmFunction& fn, const vmir::VmLiveness& live, const VReg& v, RegSet reserved,
                              bool a5, std::span<const char> naming = {});
bool fits_in_address_register(const VmFunction& fn, const vmir::VmLiveness& live, const VReg& v, RegSet reserved,
                              bool a5, ConversionFacts& facts, std::span<const char> naming = {});
// Makes a register of the next index and a class; a temporary one is never
// chosen as a spill candidate.
using FreshRegister = std::function<VReg(std::uint8_t cls, bool temporary)>;

// The rewritten copy, or none when the conversion does not apply.
std::optional<VmFunction> convert_data_to_address(const VmFunction& fn, const vmir::VmLiveness& live, const VReg& v,
                                                  RegSet reserved, bool a5, ConversionSets& sets,
                                                  const FreshRegister& fresh);
std::optional<VmFunction> convert_address_to_data(const VmFunction& fn, const vmir::VmLiveness& live, const VReg& v,
                                                  ConversionSets& sets, const FreshRegister& fresh);
// Whether block b may name a register, given a nonzero entry for each block
// that does: every block when the list is empty.
inline bool block_may_name(std::span<const char> naming, std::size_t b) {
  return naming.empty() || (b < naming.size() && naming[b]);
}

// The same made on `fn` itself, reading `facts` of it: whether the
// conversion applied. Only the blocks that name the register change, and
// nothing changes when it does not apply. `naming`, when not empty, has a
// nonzero entry for each block that names the register (the others are not
// looked at again).
bool convert_data_to_address_in_place(VmFunction& fn, const vmir::VmLiveness& live, const VReg& v, RegSet reserved,
                                      bool a5, ConversionSets& sets, const FreshRegister& fresh,
                                      ConversionFacts& facts, std::span<const char> naming = {});
bool convert_address_to_data_in_place(VmFunction& fn, const vmir::VmLiveness& live, const VReg& v,
                                      ConversionSets& sets, const FreshRegister& fresh, ConversionFacts& facts,
                                      std::span<const char> naming = {});

}  // namespace cc_core::vmir_regalloc
