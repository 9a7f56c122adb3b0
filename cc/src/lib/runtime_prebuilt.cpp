// The table of the runtime built with the program. The stage tool writes
// it and the build links it into da-zo as one read-only block between two
// symbols; the references to them are weak, so a program linked without the
// block (the stage tool, which makes it) sees an empty table and builds
// everything on demand.
#include "lib/runtime_prebuilt.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "runtime/sources.hpp"

extern "C" {
extern const unsigned char kz_prebuilt_runtime_begin[] __attribute__((weak));
extern const unsigned char kz_prebuilt_runtime_end[] __attribute__((weak));
}

namespace cc::rtlib {

namespace {

constexpr char kMagic[] = {'K', 'Z', 'R', 'T', 1, 0, 0, 0};
constexpr std::size_t kHeaderSize = sizeof kMagic + 4;
constexpr std::size_t kRecordSize = 16;

void put32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint32_t get32(std::span<const std::uint8_t> in, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(in[at + i]) << (8 * i);
  return v;
}

std::uint32_t key_of(std::uint8_t cpu, cc_core::FpuKind fpu, bool short_int) {
  cc_core::CompileOptions o;
  o.cpu = cpu;
  o.fpu = fpu;
  o.short_int = short_int;
  o.abi = cc_core::AbiKind::Fastcall;
  return lib::runtime_key(o);
}

// The unit -m68881 (and -mhard-float) select for a CPU: the 68040's and
// the 68060's own, a 68881/68882 beside the others.
cc_core::FpuKind hard_fpu(std::uint8_t cpu) {
  return cpu == 4 ? cc_core::FpuKind::M68060
         : cpu == 3 ? cc_core::FpuKind::M68040
                    : cc_core::FpuKind::M68881;
}

}  // namespace

std::vector<std::uint32_t> prebuilt_keys() {
  std::vector<std::uint32_t> keys;
  for (std::uint8_t cpu = 0; cpu <= 4; ++cpu)
    for (const cc_core::FpuKind fpu : {cc_core::FpuKind::None, hard_fpu(cpu)}) {
      // The 68000 has no coprocessor interface.
      if (cpu == 0 && fpu != cc_core::FpuKind::None) continue;
      for (const bool short_int : {false, true}) keys.push_back(key_of(cpu, fpu, short_int));
    }
  return keys;
}

std::vector<PrebuiltId> prebuilt_plan() {
  std::vector<PrebuiltId> plan;
  for (const std::uint32_t key : prebuilt_keys())
    for (std::uint8_t library = 0; library < runtime::kRuntimeLibraryCount; ++library)
      plan.push_back({library, key});
  for (const Artefact a : {Artefact::IntRuntime, Artefact::SoftFloatFast, Artefact::SoftFloatCorrect,
                           Artefact::Crt0, Artefact::Crt0FastcallAlias})
    plan.push_back({static_cast<std::uint8_t>(a), 0});
  return plan;
}

base::Result<Bytes, std::string> build_prebuilt(const PrebuiltId& id, RuntimeBuilder& builder) {
  if (id.artefact < runtime::kRuntimeLibraryCount) {
    auto r = builder.build(id.artefact, id.key);
    if (!r.ok()) return base::err(r.error().text());
    return std::move(r).value();
  }
  switch (static_cast<Artefact>(id.artefact)) {
    case Artefact::IntRuntime:
      return build_intrt_archive();
    case Artefact::SoftFloatFast:
      return build_softfloat_archive(false);
    case Artefact::SoftFloatCorrect:
      return build_softfloat_archive(true);
    case Artefact::Crt0:
      return lib::assemble_crt0(false, false, 0, false);
    case Artefact::Crt0FastcallAlias:
      return lib::assemble_crt0(false, false, 0, true);
  }
  return base::err(fmt::format("no runtime artefact {}", id.artefact));
}

Bytes write_prebuilt_table(const std::vector<std::pair<PrebuiltId, Bytes>>& entries) {
  // Equal contents (the archives of keys whose code does not differ) are
  // stored once; the first entry that has them places them.
  std::vector<std::uint32_t> offsets;
  std::size_t data = kHeaderSize + kRecordSize * entries.size();
  Bytes body;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::size_t same = i;
    for (std::size_t j = 0; j < i; ++j)
      if (entries[j].second == entries[i].second) {
        same = j;
        break;
      }
    if (same != i) {
      offsets.push_back(offsets[same]);
      continue;
    }
    offsets.push_back(static_cast<std::uint32_t>(data + body.size()));
    body.insert(body.end(), entries[i].second.begin(), entries[i].second.end());
    while (body.size() % 4 != 0) body.push_back(0);
  }
  Bytes out(std::begin(kMagic), std::end(kMagic));
  put32(out, static_cast<std::uint32_t>(entries.size()));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    put32(out, entries[i].first.artefact);
    put32(out, entries[i].first.key);
    put32(out, offsets[i]);
    put32(out, static_cast<std::uint32_t>(entries[i].second.size()));
  }
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

base::Result<std::vector<PrebuiltEntry>, std::string> read_prebuilt_table(
    std::span<const std::uint8_t> table) {
  if (table.size() < kHeaderSize || std::memcmp(table.data(), kMagic, sizeof kMagic) != 0)
    return base::err(std::string("not a runtime table"));
  const std::uint32_t count = get32(table, sizeof kMagic);
  if (count > (table.size() - kHeaderSize) / kRecordSize)
    return base::err(fmt::format("runtime table: {} entries do not fit", count));
  std::vector<PrebuiltEntry> out;
  out.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = kHeaderSize + kRecordSize * i;
    const std::uint32_t artefact = get32(table, at);
    const std::uint32_t offset = get32(table, at + 8);
    const std::uint32_t size = get32(table, at + 12);
    if (artefact > kLastArtefact)
      return base::err(fmt::format("runtime table: entry {} holds artefact {}", i, artefact));
    if (offset > table.size() || size > table.size() - offset)
      return base::err(fmt::format("runtime table: entry {} lies outside the table", i));
    out.push_back({{static_cast<std::uint8_t>(artefact), get32(table, at + 4)},
                   table.subspan(offset, size)});
  }
  return out;
}

std::span<const std::uint8_t> prebuilt_table() {
  const unsigned char* begin = kz_prebuilt_runtime_begin;
  const unsigned char* end = kz_prebuilt_runtime_end;
  if (begin == nullptr || end == nullptr || end <= begin) return {};
  return {begin, static_cast<std::size_t>(end - begin)};
}

std::span<const PrebuiltEntry> prebuilt_entries() {
  static const std::vector<PrebuiltEntry> entries = [] {
    const std::span<const std::uint8_t> table = prebuilt_table();
    if (table.empty()) return std::vector<PrebuiltEntry>{};
    auto r = read_prebuilt_table(table);
    // A table the program cannot read is as good as none: everything is
    // built on demand (a test reads the program's table).
    return r.ok() ? std::move(r).value() : std::vector<PrebuiltEntry>{};
  }();
  return entries;
}

std::optional<Bytes> prebuilt(const PrebuiltId& id) {
  for (const PrebuiltEntry& e : prebuilt_entries())
    if (e.id == id) return Bytes(e.bytes.begin(), e.bytes.end());
  return std::nullopt;
}

}  // namespace cc::rtlib
