// Builds a probe-pass tape the way the statement dispatcher records one:
// each statement is bracketed by begin/end, emits into the section set,
// and may stage a relaxation descriptor. Labels go into both the tape and
// a symbol table, so target resolution can run over the result.
#pragma once

#include <string>
#include <string_view>

#include "asm-core/relax.hpp"
#include "asm-core/section.hpp"
#include "asm-core/symbol.hpp"
#include "asm-core/tape.hpp"

namespace asm_core::testing {

struct TapeBuilder {
  SectionSet sections;
  LayoutTape tape;
  SymbolTable symbols;

  std::uint32_t address() { return section::current_address(sections); }

  void begin() {
    ++tape.depth;
    tape::begin_statement(tape, sections);
    tape::record_prologue(tape, sections, 0, 0);
  }
  void end(std::uint8_t kind = tape_item_kind::kOther, bool must_mark = false) {
    tape::end_statement(tape, sections, kind, 0, 0, must_mark);
    --tape.depth;
  }

  // A statement of `n` bytes; answers its item index (or the count when
  // it recorded none).
  std::size_t bytes(std::uint32_t n) {
    const std::size_t i = tape.items.size();
    begin();
    for (std::uint32_t k = 0; k < n; ++k) section::emit_byte(sections, 0x4E);
    end(tape_item_kind::kData);
    return i;
  }

  void label(std::string_view name) {
    const std::uint32_t a = address();
    const SectionKey key = current_key(sections);
    tape::record_label(tape, name, key, a);
    SymbolSection s{static_cast<std::uint16_t>(key.kind), key.payload, 0};
    symbol::define_label(symbols, name, static_cast<std::int32_t>(a), s, 0, 0);
  }

  StagedFragment fragment(const relax::RelaxFamily& fam, std::uint32_t recorded) {
    StagedFragment f;
    const SectionKey key = current_key(sections);
    f.key_kind = static_cast<std::uint16_t>(key.kind);
    f.key_index = key.payload;
    f.family = &fam;
    f.recorded_form = recorded;
    f.encoder_form = recorded;
    f.lowest_form = 0;
    f.highest_form = static_cast<std::uint32_t>(fam.forms.size() - 1);
    f.candidate_kind = 0;
    f.pc_bias = 2;
    f.span_start = address();
    f.span_end = f.span_start + 1;
    return f;
  }

  // An instruction of `fam` encoded at form `recorded` naming `target`.
  std::size_t branch(const relax::RelaxFamily& fam, std::string_view target,
                     std::uint32_t recorded = 0) {
    StagedFragment f = fragment(fam, recorded);
    return instruction(f, target);
  }

  std::size_t instruction(StagedFragment f, std::string_view target) {
    const std::size_t i = tape.items.size();
    begin();
    const std::uint16_t size = relax::form_size(*f.family, f.recorded_form);
    for (std::uint16_t k = 0; k < size; k += 2) section::emit_word(sections, 0x6000);
    section::stage_fragment_symbol(sections, f,
                                   target.empty() ? std::nullopt : std::optional(target));
    end(tape_item_kind::kInstruction);
    return i;
  }

  std::size_t align(std::uint32_t a) {
    const std::size_t i = tape.items.size();
    begin();
    tape.pending_align = std::pair{a, 0u};
    section::align_to(sections, a);
    end(tape_item_kind::kData);
    return i;
  }

  // ORG inside the current section: the gap up to `target` is filled.
  std::size_t org(std::uint32_t target) {
    const std::size_t i = tape.items.size();
    ++tape.depth;
    tape::begin_statement(tape, sections);
    tape.pending_org = target;
    section::reserve_bytes(sections, target - address());
    tape::record_prologue(tape, sections, 7, 9);
    tape::end_statement(tape, sections, tape_item_kind::kOther, 7, 9, false);
    --tape.depth;
    return i;
  }

  void switch_to(std::uint8_t standard) {
    sections.current_is_extra = false;
    sections.current_standard = standard;
    tape::push_run(tape, SectionKey{static_cast<std::int16_t>(standard), 0}, address(), false);
  }

  void resolve(bool gas = false) {
    tape::resolve_targets(tape, std::string_view(reinterpret_cast<const char*>(
                                                     sections.fragment_pool.data()),
                                                 sections.fragment_pool.size()),
                          symbols, {}, gas, false);
  }
};

}  // namespace asm_core::testing
