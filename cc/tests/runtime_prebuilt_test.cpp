// The runtime built with the program: the table holds every planned entry,
// each equal to what the run-time builders make for its key today, the
// table's reader refuses damaged tables, and the export writes the table's
// bytes.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <set>

#include "fs/mem_fs.hpp"
#include "lib/run.hpp"
#include "lib/runtime_build.hpp"
#include "lib/runtime_prebuilt.hpp"
#include "runtime/sources.hpp"

namespace {

using cc::rtlib::Artefact;
using cc::rtlib::Bytes;
using cc::rtlib::PrebuiltId;

// The six libraries use plain numbers in the same one-byte artefact field, so this cast lets the
// enumerated artefacts be looked up through the same kind of id.
constexpr std::uint8_t id_of(Artefact a) { return static_cast<std::uint8_t>(a); }

std::string describe(const PrebuiltId& id) { return fmt::format("artefact {} key {:#010x}", id.artefact, id.key); }

TEST(PrebuiltRuntime, TheProgramCarriesThePlanInOrder) {
  auto entries = cc::rtlib::read_prebuilt_table(cc::rtlib::prebuilt_table());
  ASSERT_TRUE(entries.ok()) << entries.error();
  const auto plan = cc::rtlib::prebuilt_plan();
  // The loop below indexes both lists with one counter, so a count mismatch has to end the test
  // here. Order counts too: entry i is held against plan i, not searched for.
  ASSERT_EQ(entries->size(), plan.size());
  for (std::size_t i = 0; i < plan.size(); ++i) {
    EXPECT_EQ((*entries)[i].id, plan[i]) << i;
    EXPECT_FALSE((*entries)[i].bytes.empty()) << describe(plan[i]);
  }
  EXPECT_EQ(cc::rtlib::prebuilt_entries().size(), plan.size());
  // Five CPUs without and the four with a coprocessor interface with their
  // floating-point unit, 32- and 16-bit int, fastcall: the keys the driver
  // forms for those options.
  const auto keys = cc::rtlib::prebuilt_keys();
  // The set drops duplicates, so this counts distinct keys: (5 + 4) CPU and floating-point
  // pairings times 2 int sizes is 18. The parameter range of PrebuiltEqualsBuilt depends on the
  // same number.
  EXPECT_EQ(std::set<std::uint32_t>(keys.begin(), keys.end()).size(), 18u);
  for (const std::uint32_t key : {0x01000000u, 0x01000001u, 0x02010000u, 0x02020001u,
                                  0x03030000u, 0x04040001u, 0x01040000u})
    EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << fmt::format("{:#010x}", key);
  // Bits 8 to 15 carry the calling convention: the cdecl key 0x01000100 gives 1 here, a fastcall
  // key gives 0.
  for (const std::uint32_t key : keys) EXPECT_EQ((key >> 8) & 0xff, 0u) << "fastcall only";
  // Keys outside the table and the variants not planned have no entry.
  EXPECT_FALSE(cc::rtlib::prebuilt({0, 0x01000100}).has_value());  // cdecl
  EXPECT_FALSE(cc::rtlib::prebuilt({0, 0x02030000}).has_value());  // 68040 with a 68881
  EXPECT_FALSE(cc::rtlib::prebuilt({0, 0x02000000}).has_value());  // 68000 with a 68881
  // Both halves of an id must match. The libraries are numbered 0 to 5, so 6 has no entry under a
  // library's key, while the start-up object on the next line is found under key 0.
  EXPECT_FALSE(cc::rtlib::prebuilt({6, 0x01000000}).has_value());
  EXPECT_TRUE(cc::rtlib::prebuilt({id_of(Artefact::Crt0), 0}).has_value());
}

// One case per key (its six libraries), and one for the arithmetic archives
// and the start-up objects: each entry equals a fresh build.
class PrebuiltEqualsBuilt : public testing::TestWithParam<std::size_t> {};

// Gathers the fresh builds first and compares them in one loop, so both kinds of case go through
// the same checks. Parameters 0 to 17 pick a key by its index; 18 reaches the else branch, whose
// builds take no key.
TEST_P(PrebuiltEqualsBuilt, ByteForByte) {
  const auto keys = cc::rtlib::prebuilt_keys();
  std::vector<std::pair<PrebuiltId, base::Result<Bytes, std::string>>> fresh;
  if (GetParam() < keys.size()) {
    cc::rtlib::RuntimeBuilder builder(cc::rtlib::default_member_compiler());
    for (std::uint8_t library = 0; library < runtime::kRuntimeLibraryCount; ++library) {
      // The builder reports errors as objects with a text(), while the vector holds string errors,
      // so each result is rewrapped. The bytes are moved out, and r must not be read after that.
      auto r = builder.build(library, keys[GetParam()]);
      fresh.emplace_back(PrebuiltId{library, keys[GetParam()]},
                         r.ok() ? base::Result<Bytes, std::string>(std::move(r).value())
                                : base::Result<Bytes, std::string>(base::err(r.error().text())));
    }
  } else {
    fresh.emplace_back(PrebuiltId{id_of(Artefact::IntRuntime), 0}, cc::rtlib::build_intrt_archive());
    fresh.emplace_back(PrebuiltId{id_of(Artefact::SoftFloatFast), 0}, cc::rtlib::build_softfloat_archive(false));
    fresh.emplace_back(PrebuiltId{id_of(Artefact::SoftFloatCorrect), 0}, cc::rtlib::build_softfloat_archive(true));
    fresh.emplace_back(PrebuiltId{id_of(Artefact::Crt0), 0}, cc::lib::assemble_crt0(false, false, 0, false));
    fresh.emplace_back(PrebuiltId{id_of(Artefact::Crt0FastcallAlias), 0}, cc::lib::assemble_crt0(false, false, 0, true));
  }
  // A failed build or an absent entry ends the case, since there would be nothing to dereference.
  // Differing bytes only record a failure, so the entries after them are still compared.
  for (const auto& [id, bytes] : fresh) {
    ASSERT_TRUE(bytes.ok()) << describe(id) << ": " << bytes.error();
    auto carried = cc::rtlib::prebuilt(id);
    ASSERT_TRUE(carried.has_value()) << describe(id);
    EXPECT_TRUE(*carried == *bytes) << describe(id) << ": " << carried->size() << " bytes carried, "
                                    << bytes->size() << " built";
  }
}

// The end of the range is exclusive: 0 to 17 are the 18 keys and 18 is the case without a key. If
// the plan gains a key, 19 must grow with it, or parameter 18 would pick that key and the else
// branch would never run.
INSTANTIATE_TEST_SUITE_P(EveryEntry, PrebuiltEqualsBuilt, testing::Range<std::size_t>(0, 19));

TEST(PrebuiltRuntime, TablesRoundTripAndEqualContentsAreStoredOnce) {
  const Bytes a = {1, 2, 3, 4, 5};
  const Bytes b = {9};
  // The two entries holding a have different keys, so sharing is tested across ids. The last entry
  // has no bytes at all and must read back as empty, not be refused.
  const Bytes table = cc::rtlib::write_prebuilt_table(
      {{{0, 0x01000000}, a}, {{1, 0x01000000}, b}, {{0, 0x02000000}, a}, {{9, 0}, {}}});
  auto entries = cc::rtlib::read_prebuilt_table(table);
  ASSERT_TRUE(entries.ok()) << entries.error();
  ASSERT_EQ(entries->size(), 4u);
  const std::vector<Bytes> expected = {a, b, a, {}};
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_EQ(Bytes((*entries)[i].bytes.begin(), (*entries)[i].bytes.end()), expected[i]) << i;
  EXPECT_EQ((*entries)[2].id, (PrebuiltId{0, 0x02000000}));
  // Equal addresses show that the entries are views, as two owning copies could not share storage.
  // The second a therefore costs a record but no data.
  EXPECT_EQ((*entries)[0].bytes.data(), (*entries)[2].bytes.data());
  // Header 12, four records of 16, then 5 bytes padded to 8 and 1 to 4.
  EXPECT_EQ(table.size(), 12u + 64u + 8u + 4u);
}

TEST(PrebuiltRuntime, DamagedTablesAreRefused) {
  // This table is 32 bytes long: a 12-byte header, one 16-byte record and 3 bytes of contents
  // padded to 4. The positions patched below follow from that, with the record starting at byte
  // 12.
  const Bytes good = cc::rtlib::write_prebuilt_table({{{0, 0x01000000}, {1, 2, 3}}});
  // Changes one byte of a fresh copy, so each patched case has a single fault and its message can
  // be tied to it.
  const auto with = [&](std::size_t at, std::uint8_t v) {
    Bytes t = good;
    t[at] = v;
    return t;
  };
  struct Case {
    const char* what;
    Bytes table;
    const char* message;
  };
  // The bounds cases are close to the limit where they can be: 2 entries would need 12 + 32 = 44
  // of the 32 bytes, a size of 5 exceeds the 4 bytes of data, and cutting 4 bytes leaves the
  // record whole but removes its contents.
  const Case cases[] = {
      {"empty", {}, "not a runtime table"},
      {"other magic", with(0, 'k'), "not a runtime table"},
      {"other version", with(4, 2), "not a runtime table"},
      {"too many entries", with(8, 2), "runtime table: 2 entries do not fit"},
      {"unknown artefact", with(12, 11), "runtime table: entry 0 holds artefact 11"},
      {"offset past the end", with(20, 0xff), "runtime table: entry 0 lies outside the table"},
      {"size past the end", with(24, 5), "runtime table: entry 0 lies outside the table"},
      {"cut short", Bytes(good.begin(), good.end() - 4), "runtime table: entry 0 lies outside the table"},
  };
  for (const Case& c : cases) {
    auto r = cc::rtlib::read_prebuilt_table(c.table);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error(), c.message) << c.what;
  }
}

TEST(PrebuiltRuntime, TheExportWritesTheCarriedBytes) {
  fs::MemFs mem = fs::mem::new_posix_mem_fs();
  auto r = cc::lib::main_emit_runtime("/rt", mem);
  ASSERT_TRUE(r.ok()) << r.error();
  // The exported libraries are those of key 0x01000000 alone, so the file names need no key in
  // them.
  const std::pair<const char*, PrebuiltId> files[] = {
      {"crt0.o", {id_of(Artefact::Crt0), 0}},
      {"libintrt.a", {id_of(Artefact::IntRuntime), 0}},
      {"libsoftfloat-fast.a", {id_of(Artefact::SoftFloatFast), 0}},
      {"libsoftfloat-correct.a", {id_of(Artefact::SoftFloatCorrect), 0}},
      {"libc.a", {0, 0x01000000}},
      {"libm.a", {1, 0x01000000}},
      {"libgem.a", {2, 0x01000000}},
      {"liblinea.a", {3, 0x01000000}},
      {"libext.a", {4, 0x01000000}},
      {"libposix.a", {5, 0x01000000}},
  };
  for (const auto& [name, id] : files) {
    auto written = mem.read(std::string("/rt/") + name);
    ASSERT_TRUE(written.ok()) << name;
    auto carried = cc::rtlib::prebuilt(id);
    ASSERT_TRUE(carried.has_value()) << name;
    EXPECT_TRUE(*written == *carried) << name;
  }
}

TEST(PrebuiltRuntime, AKeyOutsideTheTableIsBuiltOnDemand) {
  // cdecl on the 68000: not carried, built by the process-wide builder.
  const std::uint32_t key = 0x01000100;
  ASSERT_FALSE(cc::rtlib::prebuilt({4, key}).has_value());
  auto built = cc::rtlib::build_runtime_library(4, key);
  ASSERT_TRUE(built.ok()) << built.error().text();
  // A separate builder takes no result from the process-wide one, so equal bytes show that the
  // build depends on the library and key, not on which builder ran or what it built before.
  cc::rtlib::RuntimeBuilder fresh(cc::rtlib::default_member_compiler());
  auto again = fresh.build(4, key);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*built, *again);
  // Guards against a build that ignores the calling convention: it would return the fastcall
  // library and still pass the comparison above.
  EXPECT_NE(*built, *cc::rtlib::prebuilt({4, 0x01000000}));
}

}  // namespace
