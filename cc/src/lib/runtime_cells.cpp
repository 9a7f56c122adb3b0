// The start-up object and the arithmetic archives (soft-float, integer
// runtime) of a link; the C libraries are built with the compiler in
// runtime_libraries.cpp. Each is made at most once per process for its
// configuration and handed out as a copy: a cell is filled by its first
// caller, with the object or the error text, and never refilled, so a
// failure is reported again without a new try. Callers on other threads
// wait for the first one and read its result.
#include <array>
#include <optional>

#include "asm-core/assemble.hpp"
#include "cc-core/lib/asm_bridge.hpp"
#include "asm-core/options.hpp"
#include "asm-core/pass_state.hpp"
#include "lib/runtime_build.hpp"
#include "lib/runtime_prebuilt.hpp"
#include "runtime/sources.hpp"

namespace cc::lib {

namespace {

using Made = base::Result<std::vector<std::uint8_t>, std::string>;

class Cell {
 public:
  template <class Make>
  Made get(Make&& make) {
    std::call_once(once_, [&] { value_.emplace(make()); });
    return *value_;
  }

 private:
  std::once_flag once_;
  std::optional<Made> value_;
};

constexpr std::uint32_t kDefaultStackSize = 0x8000;

// The bytes built with the program when it has them, else `make()`.
template <class Make>
Made prebuilt_or(rtlib::Artefact artefact, Make&& make) {
  if (auto built = rtlib::prebuilt({static_cast<std::uint8_t>(artefact), 0})) return std::move(*built);
  return make();
}

}  // namespace

RuntimeKey runtime_key(const cc_core::CompileOptions& options) {
  const std::uint32_t fpu = static_cast<std::uint8_t>(options.fpu);
  return (options.short_int ? 1u : 0u) | static_cast<std::uint32_t>(options.abi) << 8 |
         static_cast<std::uint32_t>(options.cpu) << 16 | (fpu == 0 ? 1u : fpu) << 24;
}

Made assemble_crt0(bool small_data, bool stack_size_given, std::uint32_t stack_size,
                   bool fastcall_alias) {
  cc_core::lib::install_assembler();
  asm_core::AsmOptions o = asm_core::lib::default_options();
  if (small_data) o.defines.emplace_back("KZCC_SMALL_DATA", 1);
  if (fastcall_alias) o.defines.emplace_back("VBCC_FASTCALL_ALIAS", 1);
  if (stack_size_given) o.defines.emplace_back("dSTACK_SIZE", stack_size);
  auto r = asm_core::lib::assemble_builtin_source(runtime::crt0_source(), "crt0.S", o);
  if (r.ok()) return std::move(r).value();
  std::string text;
  for (const auto& d : r.error()) {
    if (!text.empty()) text += "\n";
    text += d.message;
  }
  return base::err(std::move(text));
}

Made assemble_crt0_for_options(bool small_data, std::optional<std::uint32_t> stack_size,
                               bool fastcall_alias) {
  if (stack_size && *stack_size != kDefaultStackSize)
    return assemble_crt0(small_data, true, *stack_size, fastcall_alias);
  static std::array<Cell, 4> cells;
  return cells[(small_data ? 2 : 0) + (fastcall_alias ? 1 : 0)].get([&]() -> Made {
    const auto make = [&] {
      return assemble_crt0(small_data, stack_size.has_value(), stack_size.value_or(0),
                           fastcall_alias);
    };
    // The default stack size given or not, the object is the same.
    if (small_data) return make();
    return prebuilt_or(fastcall_alias ? rtlib::Artefact::Crt0FastcallAlias : rtlib::Artefact::Crt0, make);
  });
}

Made default_crt0(bool small_data) {
  static std::array<Cell, 2> cells;
  return cells[small_data ? 1 : 0].get([&]() -> Made {
    const auto make = [&] { return assemble_crt0(small_data, false, 0, false); };
    return small_data ? make() : prebuilt_or(rtlib::Artefact::Crt0, make);
  });
}

Made softfloat_archive(bool correct) {
  static std::array<Cell, 2> cells;
  return cells[correct ? 1 : 0].get([&] {
    return prebuilt_or(correct ? rtlib::Artefact::SoftFloatCorrect : rtlib::Artefact::SoftFloatFast,
                       [&] { return rtlib::build_softfloat_archive(correct); });
  });
}

Made intrt_archive() {
  static Cell cell;
  return cell.get([] { return prebuilt_or(rtlib::Artefact::IntRuntime, [] { return rtlib::build_intrt_archive(); }); });
}

}  // namespace cc::lib
