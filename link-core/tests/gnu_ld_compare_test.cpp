// da-zo's link beside GNU ld's: the same GNU as objects, linked by GNU ld
// --emit-relocs with a script that puts every input section where da-zo's
// placement put it, give the same text and data bytes, and GNU ld's
// R_68K_32 sites are the longwords the GEMDOS fixup stream of da-zo's image
// names (decoded here from the format, not by the linker's own code).
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
#include <set>
#include <sstream>

#include "link-core/link.hpp"
#include "test_support/golden.hpp"
#include "test_support/peer.hpp"

namespace link_core {
namespace {

using test_support::run_peer;
using test_support::PeerOutput;
using test_support::TempDir;
using Bytes = std::vector<std::uint8_t>;

std::uint32_t be32(const Bytes& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// The longwords a GEMDOS loader relocates, read from the fixup area.
std::vector<std::uint32_t> decode_fixups(const Bytes& image) {
  const std::size_t start = 28 + be32(image, 2) + be32(image, 6) + be32(image, 14);
  std::vector<std::uint32_t> out;
  std::uint32_t at = be32(image, start);
  if (at == 0) return out;
  out.push_back(at);
  for (std::size_t i = start + 4; i < image.size() && image[i] != 0; ++i) {
    if (image[i] == 1) {
      at += 254;
      continue;
    }
    at += image[i];
    out.push_back(at);
  }
  return out;
}

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct Unit {
  std::string name;
  std::string source;
};

const std::vector<std::vector<Unit>> kPrograms = {
    {{"a.o", "\t.globl _start\n_start:\tjsr f\n\tlea tab,%a0\n\tmove.l (%a0),%d0\n\tbra.w g\n"
             "\t.data\ntab:\t.long tab, f, g+2, buf\n\t.byte 1\n"},
     {"b.o", "\t.globl f, g, buf\nf:\tmove.l #buf+4,%a1\n\trts\ng:\tpea tab2(%pc)\n\trts\n"
             "tab2:\t.long f\n\t.data\n\t.even\n\t.long g, buf, 0\n\t.bss\nbuf:\t.space 300\n"},
     {"c.o", "\t.globl h\nh:\t.rept 200\n\t.long h\n\t.endr\n\t.data\n\t.long h, h+1000\n"}},
};

// Assembles the units with GNU as into dir; `held` keeps the bytes the
// returned inputs view.
std::vector<LinkInput> assemble_units(const std::vector<Unit>& program, TempDir& dir, std::vector<std::string>& held) {
  for (const auto& u : program) {
    dir.write(u.name + ".s", u.source);
    auto r = run_peer("m68k-linux-gnu-as -m68000 -o " + dir.file(u.name).string() + " " +
                          dir.file(u.name + ".s").string(), PeerOutput::WithErrors);
    EXPECT_EQ(r.status, 0) << r.output;
    held.push_back(dir.read(u.name));
  }
  std::vector<LinkInput> inputs;
  for (std::size_t i = 0; i < program.size(); ++i)
    inputs.push_back({program[i].name, std::span(reinterpret_cast<const std::uint8_t*>(held[i].data()), held[i].size()), false});
  return inputs;
}

TEST(GnuLdCompare, SameBytesAndRelocationSites) {
  if (!test_support::have_tool("m68k-linux-gnu-ld")) GTEST_SKIP();
  for (const auto& program : kPrograms) {
    TempDir dir("kz_ldcmp");
    std::vector<std::string> held;
    const std::vector<LinkInput> inputs = assemble_units(program, dir, held);
    ASSERT_FALSE(testing::Test::HasFailure());
    LinkOptions options;
    options.provenance_tag = false;
    options.constructors = false;
    options.symbol_format = SymbolFormat::None;
    options.emit_map = true;
    auto linked = link_entry(inputs, options);
    ASSERT_TRUE(linked);
    const Bytes& image = linked->image;

    // The script from the map: each input section at its address.
    std::map<std::string, std::vector<std::pair<std::uint32_t, std::string>>> regions;
    std::istringstream map(*linked->map);
    std::string line;
    std::getline(map, line);
    while (std::getline(map, line) && !line.empty()) {
      std::istringstream w(line);
      std::string section, address, size, object;
      w >> section >> address >> size >> object;
      object = object.substr(1, object.size() - 2);
      regions[section].push_back({static_cast<std::uint32_t>(std::stoul(address, nullptr, 16)), object});
    }
    const std::uint32_t text_size = be32(image, 2), data_size = be32(image, 6);
    const std::uint32_t data_start = text_size;
    std::string script = "SECTIONS {\n";
    auto out_section = [&](const std::string& name, std::uint32_t base, const char* extra) {
      script += fmt::format("  {} {:#x} {}: {{\n", name, base, extra);
      for (const auto& [address, object] : regions[name])
        script += fmt::format("    . = {:#x}; {}({})\n", address - base, object, name);
      script += "  }\n";
    };
    out_section(".text", 0, "");
    out_section(".data", data_start, "");
    std::uint32_t bss_start = regions[".bss"].empty() ? data_start + data_size : regions[".bss"].front().first;
    for (const auto& [a, o] : regions[".bss"]) bss_start = std::min(bss_start, a);
    out_section(".bss", bss_start, "(NOLOAD)");
    script += "  /DISCARD/ : { *(.comment) *(.note*) }\n}\n";
    dir.write("cmp.ld", script);
    std::string objects;
    for (const auto& u : program) objects += " " + u.name;
    auto ld = run_peer("cd " + dir.path().string() + " && m68k-linux-gnu-ld -T cmp.ld --emit-relocs -e _start -o g.elf" +
                           objects + " && m68k-linux-gnu-objcopy -O binary -j .text g.elf g.text && "
                           "m68k-linux-gnu-objcopy -O binary -j .data g.elf g.data",
                       PeerOutput::WithErrors);
    ASSERT_EQ(ld.status, 0) << ld.output << script;
    Bytes gnu_text = bytes_of(dir.read("g.text")), gnu_data = bytes_of(dir.read("g.data"));
    Bytes our_text(image.begin() + 28, image.begin() + 28 + text_size);
    Bytes our_data(image.begin() + 28 + text_size, image.begin() + 28 + text_size + data_size);
    gnu_text.resize(our_text.size(), 0);  // GNU ld does not pad the region to the data start
    EXPECT_EQ(gnu_text, our_text) << script;
    EXPECT_EQ(gnu_data, our_data) << script;

    // GNU ld's R_68K_32 sites (r_offset is the site's address here).
    auto relocs = run_peer("m68k-linux-gnu-readelf -rW " + dir.file("g.elf").string() +
                           " | awk '$3 == \"R_68K_32\" { print $1 }'");
    std::set<std::uint32_t> gnu_sites;
    std::istringstream r(relocs.output);
    for (std::string word; r >> word;) gnu_sites.insert(static_cast<std::uint32_t>(std::stoul(word, nullptr, 16)));
    auto ours = decode_fixups(image);
    EXPECT_EQ(std::set<std::uint32_t>(ours.begin(), ours.end()), gnu_sites);
    EXPECT_EQ(ours.size(), gnu_sites.size());
  }
}

// da-zo's relocatable output, linked again by GNU ld, gives what GNU ld
// gives on the original objects with the same script: the same text and
// data bytes and the same relocation sites and types.
TEST(GnuLdCompare, ElfOutputRelinksLikeTheObjects) {
  if (!test_support::have_tool("m68k-linux-gnu-ld")) GTEST_SKIP();
  const std::vector<Unit> program = {
      kPrograms[0][0], kPrograms[0][1], kPrograms[0][2],
      {"d.o", "\t.globl k\n\t.comm shared,16,4\nk:\tmove.l #shared,%a0\n\tbsr.w f\n\trts\n"}};
  TempDir dir("kz_ldelf");
  std::vector<std::string> held;
  const std::vector<LinkInput> inputs = assemble_units(program, dir, held);
  ASSERT_FALSE(testing::Test::HasFailure());
  std::string objects;
  for (const auto& u : program) objects += " " + u.name;
  LinkOptions options;
  options.elf_output = true;
  auto linked = link_entry(inputs, options);
  ASSERT_TRUE(linked);
  dir.write("dazo.o", linked->image);
  dir.write("same.ld", std::string_view("SECTIONS {\n  .text 0x1000 : { *(.text) }\n  .data : { *(.data) }\n"
                                        "  .bss : { *(.bss) *(COMMON) }\n  /DISCARD/ : { *(.comment) *(.note*) }\n}\n"));
  auto link = [&](const std::string& out, const std::string& ins) {
    return run_peer("cd " + dir.path().string() + " && m68k-linux-gnu-ld -T same.ld --emit-relocs -e _start -o " +
                        out + ins + " && m68k-linux-gnu-objcopy -O binary -j .text " + out + " " + out +
                        ".text && m68k-linux-gnu-objcopy -O binary -j .data " + out + " " + out +
                        ".data && m68k-linux-gnu-readelf -rW " + out +
                        " | awk '$3 ~ /^R_68K/ { print $1, $3 }' && m68k-linux-gnu-nm " + out + " | grep -v ' [a-z] '",
                    PeerOutput::WithErrors);
  };
  auto original = link("orig.elf", objects);
  auto relinked = link("again.elf", " dazo.o");
  ASSERT_EQ(original.status, 0) << original.output;
  ASSERT_EQ(relinked.status, 0) << relinked.output;
  EXPECT_EQ(dir.read("orig.elf.text"), dir.read("again.elf.text"));
  EXPECT_EQ(dir.read("orig.elf.data"), dir.read("again.elf.data"));
  EXPECT_EQ(original.output, relinked.output);
}

}  // namespace
}  // namespace link_core
