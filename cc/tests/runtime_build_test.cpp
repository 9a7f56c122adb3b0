// The runtime builder, the start-up object and arithmetic archive cells,
// and --emit-runtime: archive layout as GNU ar reads it, the caches, the
// options a member is built with and the failure texts.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <set>

#include "asm-core/assemble.hpp"
#include "asm-core/options.hpp"
#include "fs/mem_fs.hpp"
#include "lib/run.hpp"
#include "lib/runtime_build.hpp"
#include "runtime/sources.hpp"
#include "test_support/peer.hpp"

namespace {

using cc::rtlib::Bytes;
using test_support::run_peer;
using test_support::TempDir;

// Every name is followed by a space, the last one too, so lists can be compared as plain text,
// order included.
std::string names_of(const cc::rtlib::NamedObjects& objects) {
  std::string out;
  for (const auto& [name, bytes] : objects) out += name + " ";
  return out;
}

// Uses the same form as names_of, which also matches an `ar t` listing once its line ends are
// turned into spaces.
std::string stored_names(std::span<const runtime::RuntimeMember> members) {
  std::string out;
  for (const auto& m : members) out += std::string(m.name) + " ";
  return out;
}

// An object that defines one symbol named after the member's file.
Bytes object_defining(std::string_view file) {
  // The name is cut at its first dot and given a leading underscore, so "ext.c" defines _ext. The
  // symbol gives the archive index something to list.
  std::string symbol = "_" + std::string(file.substr(0, file.find('.')));
  const std::string text = fmt::format("\txdef\t{0}\n\tsection\ttext\n{0}:\n\trts\n", symbol);
  auto r = asm_core::lib::assemble_builtin_source(text, "m.S", asm_core::lib::default_options());
  // An assembly failure comes back as empty bytes, not as an error.
  return r.ok() ? *r : Bytes{};
}

TEST(RuntimeArchives, GnuArReadsTheStoredOrderAndTheIndex) {
  if (!test_support::have_tool("m68k-linux-gnu-ar")) GTEST_SKIP() << "binutils missing";
  TempDir dir("kz_rt_ar");
  struct Case {
    const char* file;
    // The archives are built while the table is set up; a failed build is kept here as a result
    // and reported in the loop.
    base::Result<Bytes, std::string> bytes;
    std::span<const runtime::RuntimeMember> members;
  };
  const Case cases[] = {
      {"libintrt.a", cc::rtlib::build_intrt_archive(), runtime::intrt_members()},
      {"fast.a", cc::rtlib::build_softfloat_archive(false), runtime::softfloat_members()},
      {"correct.a", cc::rtlib::build_softfloat_archive(true), runtime::softfloat_members()},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.bytes.ok()) << c.bytes.error();
    const std::string path = dir.write(c.file, *c.bytes);
    std::string listed = run_peer("m68k-linux-gnu-ar t " + path).output;
    // The listing has one name per line, the last one ended too. Turning line ends into spaces
    // gives exactly the form of stored_names, so this compares both the set of members and their
    // order.
    std::replace(listed.begin(), listed.end(), '\n', ' ');
    EXPECT_EQ(listed, stored_names(c.members)) << c.file;
    const std::string index = run_peer("m68k-linux-gnu-nm -s " + path).output;
    for (const auto& m : c.members) {
      // Drops the two characters of ".o". Each member has to define a symbol with the name that is
      // left, and the index has to map that symbol to the member.
      const std::string routine(m.name.substr(0, m.name.size() - 2));
      EXPECT_NE(index.find(routine + " in " + std::string(m.name)), std::string::npos)
          << c.file << " " << routine;
    }
  }
  const std::string index = run_peer("m68k-linux-gnu-nm -s " + dir.file("fast.a").string()).output;
  // Subtraction has no member of its own: the index must lead to the member that holds addition,
  // for both widths.
  EXPECT_NE(index.find("__subsf3 in __addsf3.o"), std::string::npos);
  EXPECT_NE(index.find("__subdf3 in __adddf3.o"), std::string::npos);
  const std::string intrt = run_peer("m68k-linux-gnu-nm -s " + dir.file("libintrt.a").string()).output;
  EXPECT_NE(intrt.find("__mulsi3 in ___mulsi3.o"), std::string::npos);
}

// The variants differ in the code of the members whose sources test
// SF_CORRECT, and only there. (Every object also carries its variant's
// define as a local absolute symbol, so the code is compared, not the
// whole object.)
TEST(RuntimeArchives, SoftFloatVariantsDifferInTheEightMembersCode) {
  if (!test_support::have_tool("m68k-linux-gnu-objcopy")) GTEST_SKIP() << "binutils missing";
  auto fast = cc::rtlib::assemble_softfloat_members(false);
  auto correct = cc::rtlib::assemble_softfloat_members(true);
  ASSERT_TRUE(fast.ok() && correct.ok());
  // Equal names in equal order are what allow the loop below to pair the members of the two
  // variants by position.
  EXPECT_EQ(names_of(*fast), names_of(*correct));
  ASSERT_EQ(fast->size(), 26u);
  TempDir dir("kz_rt_sf");
  std::set<std::string> differ;
  for (std::size_t i = 0; i < fast->size(); ++i) {
    const std::string& name = (*fast)[i].first;
    // Writes the object out, lets objcopy extract the raw bytes of .text, and reads them back,
    // which leaves symbols out of the comparison. The tag keeps the two variants of a member from
    // overwriting each other's file.
    const auto text_of = [&](const Bytes& object, const char* tag) {
      const std::string in = dir.write(std::string(tag) + name, object);
      run_peer("m68k-linux-gnu-objcopy -O binary -j .text " + in + " " + in + ".bin");
      return dir.read(std::string(tag) + name + ".bin");
    };
    if (text_of((*fast)[i].second, "f") != text_of((*correct)[i].second, "c")) differ.insert(name);
  }
  // Addition, multiplication and division in both widths, plus the two conversions between the
  // widths.
  const std::set<std::string> eight = {"__addsf3.o", "__mulsf3.o", "__divsf3.o",
                                       "__adddf3.o", "__muldf3.o", "__divdf3.o",
                                       "__extendsfdf2.o", "__truncdfsf2.o"};
  EXPECT_EQ(differ, eight);
}

TEST(StartUpObject, StackSizeAndCells) {
  auto plain = cc::lib::assemble_crt0_for_options(false, std::nullopt, false);
  // Spells out the default stack size: passing 0x8000 must give the same bytes as passing none.
  // The next call asks for one byte more, which must change the object.
  auto same = cc::lib::assemble_crt0_for_options(false, 0x8000u, false);
  auto other = cc::lib::assemble_crt0_for_options(false, 0x8001u, false);
  auto small = cc::lib::assemble_crt0_for_options(true, std::nullopt, false);
  auto alias = cc::lib::assemble_crt0_for_options(false, std::nullopt, true);
  ASSERT_TRUE(plain.ok() && same.ok() && other.ok() && small.ok() && alias.ok()) << plain.error();
  EXPECT_EQ(*plain, *same);
  EXPECT_NE(*plain, *other);
  EXPECT_NE(*plain, *small);
  EXPECT_EQ(*cc::lib::default_crt0(false), *plain);
  // The byte comparisons above need no outside tool, so without objdump the test ends here as
  // passed and is not marked as skipped.
  if (!test_support::have_tool("m68k-linux-gnu-objdump")) return;
  TempDir dir("kz_rt_crt0");
  const auto dump = [&](const Bytes& b, const char* name) {
    return run_peer("m68k-linux-gnu-objdump -dr " + dir.write(name, b)).output;
  };
  EXPECT_NE(dump(*other, "o.o").find("#32770,"), std::string::npos);  // 32769 + 1
  // The same relation holds for the default: 32768 appears in the code as 32769.
  EXPECT_NE(dump(*plain, "p.o").find("#32769,"), std::string::npos);
  // The -r switch prints relocations, so the symbols the object refers to can be searched for by
  // name. The first flag brings in __sda_base, and the last one a reference to @main.
  EXPECT_NE(dump(*small, "s.o").find("__sda_base"), std::string::npos);
  EXPECT_NE(dump(*alias, "a.o").find("@main"), std::string::npos);
  EXPECT_NE(dump(*plain, "p.o").find("_main"), std::string::npos);
}

TEST(DefaultLibraries, ArithmeticArchivesAloneAndTheRuntimeBlock) {
  // The list starts with an object of the caller's, to show that the libraries are added behind it
  // and leave it in place.
  std::vector<cc::lib::LinkInput> inputs = {{"a.o", {1}, false}};
  ASSERT_TRUE(cc::lib::build_default_libraries(inputs, 0x1000000, false, false).ok());
  ASSERT_EQ(inputs.size(), 3u);
  EXPECT_EQ(inputs[1].name, "libintrt.a");
  EXPECT_EQ(inputs[2].name, "libsoftfloat-fast.a");
  EXPECT_TRUE(inputs[1].is_archive && inputs[2].is_archive);
  EXPECT_EQ(inputs[2].bytes, *cc::lib::softfloat_archive(false));
  std::vector<cc::lib::LinkInput> correct;
  // The third argument picks the soft-float variant, which is the last archive in the list.
  ASSERT_TRUE(cc::lib::build_default_libraries(correct, 0x1000000, true, false).ok());
  EXPECT_EQ(correct.back().name, "libsoftfloat-correct.a");

  // The C libraries are compiled from their sources; when one of them
  // cannot be built, the failure names it and the list stays as it was,
  // otherwise the six archives stand in front of the arithmetic ones.
  const auto before = inputs.size();
  // The six archives go between the caller's object and the arithmetic ones. With three entries
  // before, libext.a lands at index 1 and libintrt.a moves from 1 to 7, which is before + 4.
  auto r = cc::lib::add_runtime_libraries(inputs, 0x1000000);
  if (!r.ok()) {
    EXPECT_EQ(r.error().rfind("cannot build lib", 0), 0u) << r.error();
    EXPECT_EQ(inputs.size(), before);
  } else {
    ASSERT_EQ(inputs.size(), before + 6);
    EXPECT_EQ(inputs[1].name, "libext.a");
    EXPECT_EQ(inputs[before + 4].name, "libintrt.a");
  }
  std::vector<cc::lib::LinkInput> hosted;
  auto h = cc::lib::build_default_libraries(hosted, 0x1000000, false, true);
  // Asking for the runtime block in one call must succeed or fail just as adding it separately
  // did. After a failure not even the arithmetic archives may be left in the list.
  EXPECT_EQ(h.ok(), r.ok());
  if (!h.ok()) {
    EXPECT_TRUE(hosted.empty());
  }
}

// A builder with a member compiler that records what it was given.
struct Recorder {
  // The counter is atomic and `seen` is filled under the lock, so the compiler may be called from
  // several threads. The tests read both after build() has returned.
  std::atomic<int> calls{0};
  std::vector<std::pair<std::string, cc_core::CompileOptions>> seen;
  std::mutex lock;
  cc::rtlib::MemberCompiler compiler() {
    // The function keeps a pointer to the recorder, so a Recorder has to be declared before the
    // builder that uses it and outlive it. The source text is ignored.
    return [this](std::string_view, std::string_view file, const cc_core::CompileOptions& o,
                  const cc_core::CcContext& ctx)
               -> base::Result<Bytes, std::vector<cc_core::CcDiagnostic>> {
      ++calls;
      std::lock_guard g(lock);
      seen.emplace_back(std::string(file), o);
      // Each member sees a file system of its own with nothing on it.
      if (ctx.fs->is_real() || ctx.fs->exists("ext.c")) return base::err(std::vector<cc_core::CcDiagnostic>{});
      // A real object and not dummy bytes, so the archive made from it has a symbol to index.
      return object_defining(file);
    };
  }
};

TEST(RuntimeBuilder, CachesByLibraryAndKeyAndBuildsWithTheKeysOptions) {
  Recorder rec;
  cc::rtlib::RuntimeBuilder builder(rec.compiler());
  // Library 4 compiles a single C member, ext.c, so one build means one call of the recorder.
  auto first = builder.build(4, 0x01000000);
  ASSERT_TRUE(first.ok()) << first.error().text();
  auto again = builder.build(4, 0x01000000);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*first, *again);
  // Still one call after two builds, so the second archive came from the cache.
  EXPECT_EQ(rec.calls, 1);
  // FPU code 0 reads as 1: the same archive, a second entry.
  auto zero_fpu = builder.build(4, 0x00000000);
  ASSERT_TRUE(zero_fpu.ok());
  EXPECT_EQ(*zero_fpu, *first);
  // The cache goes by the key as given, so two keys that lead to the same archive still take two
  // entries.
  EXPECT_EQ(builder.cache_entries(), 2u);
  // Only bit 0 of byte 0 is the short-int switch.
  ASSERT_TRUE(builder.build(4, 0x01020102).ok());
  // The last entry belongs to key 0x01020102. Read from the top byte down, 01 is soft float, 02
  // the CPU, 01 the cdecl ABI, and 02 has bit 0 clear, so int stays wide.
  const auto& o = rec.seen.back().second;
  EXPECT_FALSE(o.short_int);
  EXPECT_EQ(o.abi, cc_core::AbiKind::Cdecl);
  EXPECT_EQ(o.cpu, 2);
  EXPECT_EQ(o.fpu, cc_core::FpuKind::Soft);
  EXPECT_EQ(o.opt_flags.level, 2);
  EXPECT_TRUE(o.hosted);
  EXPECT_EQ(rec.seen.front().second.fpu, cc_core::FpuKind::Soft);
  EXPECT_EQ(rec.seen.front().first, "ext.c");
}

TEST(RuntimeBuilder, LibgemKeepsItsMemberOrderAndFailuresNameTheMember) {
  if (!test_support::have_tool("m68k-linux-gnu-ar")) GTEST_SKIP() << "binutils missing";
  Recorder rec;
  cc::rtlib::RuntimeBuilder builder(rec.compiler());
  // Bit 0 of this key is set, so the library is built with short ints.
  auto gem = builder.build(2, 0x01000001);
  ASSERT_TRUE(gem.ok()) << gem.error().text();
  TempDir dir("kz_rt_gem");
  EXPECT_EQ(run_peer("m68k-linux-gnu-ar t " + dir.write("libgem.a", *gem)).output,
            "gem_trap.o\ngem.o\n");

  // Returns two diagnostics, to show that the failure text joins all messages with "; " behind the
  // name of the source being compiled.
  cc::rtlib::RuntimeBuilder failing([](auto, auto, const auto&, const auto&)
                                        -> base::Result<Bytes, std::vector<cc_core::CcDiagnostic>> {
    cc_core::CcDiagnostic a, b;
    a.message = "first";
    b.message = "second";
    return base::err(std::vector<cc_core::CcDiagnostic>{a, b});
  });
  auto r = failing.build(0, 0x01000000);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "compile string.c: first; second");
  // A failed build must leave no cache entry, or later requests could be answered from it.
  EXPECT_EQ(failing.cache_entries(), 0u);
}

// Every library builds, its assembler members assembling under each ABI
// and int width, with the injected compiler standing in for the C ones.
TEST(RuntimeBuilder, EveryLibraryBuildsForEveryAbiAndIntWidth) {
  Recorder rec;
  cc::rtlib::RuntimeBuilder builder(rec.compiler());
  // Bit 0 switches the int width, and the byte above it takes the ABI codes 0, 1 and 3. The width
  // is varied for codes 0 and 1. One builder serves all the keys.
  for (std::uint32_t key : {0x01000000u, 0x01000001u, 0x01000100u, 0x01000101u, 0x01000300u})
    for (std::uint8_t lib = 0; lib < runtime::kRuntimeLibraryCount; ++lib) {
      auto r = builder.build(lib, key);
      EXPECT_TRUE(r.ok()) << int(lib) << " " << key << ": " << (r.ok() ? "" : r.error().text());
    }
}

TEST(RuntimeBuilder, SourceNamesAndTheHash) {
  EXPECT_EQ(cc::rtlib::member_source_name("gem_trap.o", ".S"), "gem_trap.S");
  // Every ".o" in the name is replaced, not just the last, and a name without one is returned
  // unchanged.
  EXPECT_EQ(cc::rtlib::member_source_name("a.o.o", ".c"), "a.c.c");
  EXPECT_EQ(cc::rtlib::member_source_name("plain", ".c"), "plain");
  // The second array differs from this one only in its text, the third only in its member kind.
  // The hash has to notice the first change and ignore the second.
  const runtime::RuntimeMember one[] = {{runtime::MemberKind::C, "a.o", "int x;"}};
  const runtime::RuntimeMember byte[] = {{runtime::MemberKind::C, "a.o", "int y;"}};
  const runtime::RuntimeMember kind[] = {{runtime::MemberKind::Assembler, "a.o", "int x;"}};
  EXPECT_NE(cc::rtlib::member_text_hash_of(one), cc::rtlib::member_text_hash_of(byte));
  EXPECT_EQ(cc::rtlib::member_text_hash_of(one), cc::rtlib::member_text_hash_of(kind));
  // The offset basis, one member "" with text "": xor 0xff, times the prime.
  const runtime::RuntimeMember empty[] = {{runtime::MemberKind::C, "", ""}};
  // Empty strings add no bytes of their own, so a single round is left, the one for the 0xff that
  // is mixed in for the member.
  EXPECT_EQ(cc::rtlib::member_text_hash_of(empty), (0xcbf29ce484222325ull ^ 0xff) * 0x100000001b3ull);
  // A set drops duplicates, so two libraries with the same hash would make it smaller than six.
  std::set<std::uint64_t> hashes;
  for (std::uint8_t i = 0; i < runtime::kRuntimeLibraryCount; ++i)
    hashes.insert(cc::rtlib::member_text_hash(i));
  EXPECT_EQ(hashes.size(), 6u);
}

TEST(EmitRuntime, WritesTheArithmeticFilesThenStopsAtTheFirstCLibrary) {
  fs::MemFs mem = fs::mem::new_posix_mem_fs();
  auto r = cc::lib::main_emit_runtime("/out/rt", mem);
  // Checked before the result is looked at: these four files are written first and must be there
  // even if a C library fails later.
  for (const char* f : {"crt0.o", "libintrt.a", "libsoftfloat-fast.a", "libsoftfloat-correct.a"}) {
    auto bytes = mem.read(std::string("/out/rt/") + f);
    ASSERT_TRUE(bytes.ok()) << f;
  }
  // The exported archive has to match, byte for byte, the one the linker's default libraries use.
  EXPECT_EQ(*mem.read("/out/rt/libintrt.a"), *cc::lib::intrt_archive());
  // With code generation in, the six C libraries follow: ten files in all.
  EXPECT_TRUE(r.ok()) << r.error();
  for (const char* f : {"libext.a", "libposix.a", "libgem.a", "liblinea.a", "libm.a", "libc.a"})
    EXPECT_TRUE(mem.exists(std::string("/out/rt/") + f)) << f;
  if (!r.ok()) {
    // A C library that cannot be built stops the export at that archive.
    ASSERT_EQ(r.error().rfind("cannot build ", 0), 0u) << r.error();
    // "cannot build " is 13 characters long, so the archive's name runs from there to the colon:
    // for "cannot build libm.a: ..." that is six characters, libm.a.
    const std::string name = r.error().substr(13, r.error().find(':') - 13);
    EXPECT_FALSE(mem.exists("/out/rt/" + name)) << name;
  }

  // An ordinary file stands where the output directory should go, so creating the directory fails,
  // and the error has to name that path.
  ASSERT_TRUE(mem.write("/file", std::span<const std::uint8_t>()).ok());
  auto bad = cc::lib::main_emit_runtime("/file", mem);
  ASSERT_FALSE(bad.ok());
  EXPECT_TRUE(bad.error().starts_with("cannot create directory /file: ")) << bad.error();
}

}  // namespace
