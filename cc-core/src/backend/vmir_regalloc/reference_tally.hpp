// What the spill choice in loops weighs of each register, kept across
// rewrites (see reference_tally.cpp).
#pragma once

#include <cstdint>
#include <vector>

#include "backend/vmir_memfold/memfold.hpp"
#include "backend/vmir_regalloc/regalloc.hpp"

namespace cc_core::vmir_regalloc {

// By class and register index, sums over the definition and use lists of a
// function's instructions: each register's references at each loop depth,
// how many instructions define it, and the sum of their blocks' numbers
// (the block of a lone definition). A rewrite takes out the entries of the
// instructions it replaces and adds those of the new ones, so the sums stay
// those of the function as it is.
class ReferenceTally {
 public:
  explicit ReferenceTally(std::size_t depth_count = 1) : depths_(depth_count) {}

  // Adds (sign 1) or takes out (sign -1) instructions [from, to) of block b,
  // at loop depth `depth`, from its lists.
  void add(std::size_t b, std::uint32_t depth, const vmir_memfold::InstrRegisterLists& lists, std::size_t from,
           std::size_t to, int sign);
  void clear();

  // The references weighed 10 to their depth (at most 6) each, summed
  // without passing the top.
  std::uint64_t weight(const VReg& v) const;
  // The deepest depth of a reference, 0 without one.
  std::uint32_t deepest(const VReg& v) const;
  std::uint32_t definitions(const VReg& v) const;
  // The block of v's definition when it has one.
  std::size_t definition_block(const VReg& v) const;
  // A caller's answer about v's lone definition, kept until v's references
  // change: -1 when not known.
  signed char& answer(const VReg& v);

 private:
  struct Class {
    std::vector<std::uint32_t> at_depth;  // index times the depth count, plus the depth
    std::vector<std::uint32_t> defs;
    std::vector<std::uint64_t> def_blocks;
    std::vector<signed char> answers;
  };
  const std::uint32_t* counts(const VReg& v) const;
  Class& reach(const VReg& r);

  std::size_t depths_;
  Class classes_[3];
};

}  // namespace cc_core::vmir_regalloc
