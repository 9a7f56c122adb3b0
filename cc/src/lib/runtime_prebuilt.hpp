// The runtime built when da-zo itself was built: the start-up objects and
// the archives of the keys most links ask for, made by the stage tool
// (src/runtime_stage.cpp) with the same builders a link uses and carried in
// the program as one table. A link whose key is in the table takes those
// bytes; any other key is built on demand (runtime_build.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "lib/runtime_build.hpp"

namespace cc::rtlib {

// What an entry holds. The C libraries take their library index (0 "libc.a"
// ... 5 "libposix.a") and a runtime key; the others take key 0.
enum class Artefact : std::uint8_t {
  IntRuntime = 6,
  SoftFloatFast = 7,
  SoftFloatCorrect = 8,
  Crt0 = 9,           // no small data, default stack, no fastcall alias
  Crt0FastcallAlias = 10,
};
inline constexpr std::uint8_t kLastArtefact = 10;

struct PrebuiltId {
  std::uint8_t artefact = 0;  // a library index or an Artefact
  std::uint32_t key = 0;
  bool operator==(const PrebuiltId&) const = default;
};

struct PrebuiltEntry {
  PrebuiltId id;
  std::span<const std::uint8_t> bytes;
};

// The runtime keys built with the program: every CPU without a floating-
// point unit, and each but the 68000 with the one -m68881 selects for it,
// with 32-bit and with 16-bit int; the default calling convention; in CPU
// order.
std::vector<std::uint32_t> prebuilt_keys();
// Every entry the table is to hold: the six libraries of each key, then the
// arithmetic archives and the two start-up objects.
std::vector<PrebuiltId> prebuilt_plan();

// Builds one entry afresh with the run-time builders, never from the table.
base::Result<Bytes, std::string> build_prebuilt(const PrebuiltId& id, RuntimeBuilder& builder);

// The table as stored: a header ("KZRT" and a version byte, the entry
// count), one record per entry (artefact, key, offset, size; little-endian)
// and the bytes, each distinct content once, in plan order.
Bytes write_prebuilt_table(const std::vector<std::pair<PrebuiltId, Bytes>>& entries);
base::Result<std::vector<PrebuiltEntry>, std::string> read_prebuilt_table(
    std::span<const std::uint8_t> table);

// The program's own table as stored, and its entries; both empty in a
// program linked without one (the stage tool itself, the thread-sanitizer
// tests).
std::span<const std::uint8_t> prebuilt_table();
std::span<const PrebuiltEntry> prebuilt_entries();
std::optional<Bytes> prebuilt(const PrebuiltId& id);

}  // namespace cc::rtlib
