// What the fold search of the spilling driver last found of each register,
// kept across attempts: whether its load folds into its uses, or not.
//
// A register's answer reads only the instructions that name it and, in the
// block of its load, those between the load and its last use. So after a
// rewrite an answer stands unless the rewrite changed an instruction naming
// the register, or changed instructions between two of its mentions in one
// block. A register mentioned on both sides of a changed stretch and not in
// it is live across the stretch (its uses after the stretch are reached
// from a definition before it) or has two definitions or a use before its
// definition, which no stretch can mend; so the registers live into the
// stretch stand for those it lies between.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "backend/vmir_regalloc/regalloc.hpp"

namespace cc_core::vmir_regalloc {

class FoldAnswers {
 public:
  enum class Answer : std::uint8_t { Unknown, NoFold, Folds };

  Answer of(const VReg& r) const {
    if (r.cls >= 3 || r.index >= known_[r.cls].size()) return Answer::Unknown;
    return known_[r.cls][r.index];
  }
  void note(const VReg& r, Answer a);
  // The answers of these registers (any range of them) are made again
  // when next asked for.
  template <class Regs>
  void forget(const Regs& regs) {
    for (const VReg& r : regs)
      if (r.cls < 3 && r.index < known_[r.cls].size()) known_[r.cls][r.index] = Answer::Unknown;
  }
  // Block b's instructions from `first` on were replaced: the registers
  // the old instructions named (`old_named`), those the new ones name, and
  // those live just before the new stretch lose their answers.
  void stretch_changed(const VmFunction& fn, const vmir::VmLiveness& live, std::size_t b, std::size_t first,
                       std::size_t new_count, std::span<const VReg> old_named);
  void clear() {
    for (auto& k : known_) k.clear();
  }

 private:
  std::vector<Answer> known_[3];
};

// The registers the instructions of `instrs` define or use, in order, with
// repetitions.
std::vector<VReg> named_registers(std::span<const VmInstr> instrs);

}  // namespace cc_core::vmir_regalloc
