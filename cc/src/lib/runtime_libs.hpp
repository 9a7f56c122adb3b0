// The start-up object and the built-in runtime archives a link adds, and
// the link list that carries them to the linker.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "link-core/link_model.hpp"

namespace cc {
struct DriverOptions;
}

namespace cc::lib {

// One input of a link, owning its bytes.
struct OwnedLinkInput {
  std::string name;
  std::vector<std::uint8_t> bytes;
  bool is_archive = false;
  // Assembled here with every PC-relative reference relocated.
  bool pcrel_relocated = false;
};

// The linker's views of a link list, in the same order.
std::vector<link_core::LinkInput> collect_link_inputs(const std::vector<OwnedLinkInput>& list);

// The start-up object, assembled for these settings.
base::Result<std::vector<std::uint8_t>, std::string> assemble_crt0_for_options(bool small_data,
                                                                             std::optional<std::uint32_t> stack_size,
                                                                             bool fastcall_alias);
// Appends the default archives ("libintrt.a", "libsoftfloat-fast.a"); the
// error text when they cannot be built.
std::optional<std::string> build_default_libraries(std::vector<OwnedLinkInput>& list, const DriverOptions& options);
// Puts the six C runtime archives in front of the default archives.
std::optional<std::string> add_runtime_libraries(std::vector<OwnedLinkInput>& list, const DriverOptions& options);
// One built-in library by its index (0 libc, 1 libm, 2 libgem, 3 liblinea,
// 4 libext, 5 libposix).
base::Result<std::vector<std::uint8_t>, std::string> build_runtime_library(int index, const DriverOptions& options);

}  // namespace cc::lib
