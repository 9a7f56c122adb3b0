// Weak, strong and common definitions mixed over objects and archive
// members, generated from a seed. Each case is linked by da-zo into one
// relocatable ELF file, and GNU ld links that file and, beside it, the
// original GNU as objects and archives with the same script: both finished
// links must agree on success, on the text and data bytes and on every
// global symbol's address. A fixed slice of seeds runs here;
// scripts/link-symbol-mix runs more (KZ_LINK_MIX_CASES cases from
// KZ_LINK_MIX_SEED).
//
// The generator keeps to what both linkers settle alike: members reference
// nothing (so every member a link needs joins in one pass, in archive
// order), no two members of one archive define the same name, members hold
// no commons (GNU ld does not load a member for its common), no member
// defines a name an object declares common (GNU ld would load such a
// member, da-zo keeps the common), and there are no local symbols of the
// mixed names.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "ar-core/archive.hpp"
#include "link-core/link.hpp"
#include "test_support/peer.hpp"

namespace link_core {
namespace {

using test_support::PeerOutput;
using test_support::run_peer;
using test_support::TempDir;
using Bytes = std::vector<std::uint8_t>;

enum class Role : std::uint8_t { None, Ref, Weak, Strong, Common };

constexpr int kData = 5, kFuncs = 3;
const char* const kDataNames[kData] = {"va", "vb", "vc", "vd", "ve"};
const char* const kFuncNames[kFuncs] = {"fa", "fb", "fc"};

struct UnitPlan {
  std::string name;
  bool member = false;
  Role data[kData] = {};
  Role funcs[kFuncs] = {};
  std::uint32_t common_size[kData] = {};
  std::uint32_t common_align[kData] = {};
};

struct MixCase {
  std::vector<UnitPlan> objects;
  std::vector<std::vector<UnitPlan>> archives;
};

// A small deterministic generator; the same seed gives the same case on
// every host.
struct Draw {
  std::uint64_t state;
  std::uint32_t below(std::uint32_t n) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>((state >> 33) % n);
  }
};

Role draw_role(Draw& d, bool member, bool common_allowed) {
  const std::uint32_t r = d.below(100);
  if (member) return r < 40 ? Role::Strong : r < 60 ? Role::Weak : Role::None;
  if (r < 35) return Role::None;
  if (r < 60) return Role::Ref;
  if (r < 72) return Role::Weak;
  if (r < 85) return Role::Strong;
  return common_allowed ? Role::Common : Role::Ref;
}

MixCase make_case(std::uint64_t seed) {
  Draw d{seed * 0x9E3779B97F4A7C15ULL + 1};
  MixCase c;
  const std::uint32_t n_objects = 2 + d.below(3);
  for (std::uint32_t i = 0; i < n_objects; ++i) {
    UnitPlan u;
    u.name = fmt::format("o{}.o", i);
    for (int k = 0; k < kData; ++k) {
      u.data[k] = draw_role(d, false, true);
      u.common_size[k] = 2 * (1 + d.below(8));
      u.common_align[k] = d.below(2) ? 4 : 2;
    }
    for (int k = 0; k < kFuncs; ++k) u.funcs[k] = draw_role(d, false, false);
    c.objects.push_back(u);
  }
  bool common_in_object[kData] = {};
  for (const auto& u : c.objects)
    for (int k = 0; k < kData; ++k) common_in_object[k] |= u.data[k] == Role::Common;
  const std::uint32_t n_archives = d.below(3);
  for (std::uint32_t a = 0; a < n_archives; ++a) {
    std::vector<UnitPlan> members;
    const std::uint32_t n_members = 1 + d.below(3);
    for (std::uint32_t m = 0; m < n_members; ++m) {
      UnitPlan u;
      u.name = fmt::format("a{}m{}.o", a, m);
      u.member = true;
      for (int k = 0; k < kData; ++k) {
        u.data[k] = common_in_object[k] ? Role::None : draw_role(d, true, false);
        u.common_size[k] = 2 * (1 + d.below(8));
        u.common_align[k] = d.below(2) ? 4 : 2;
      }
      for (int k = 0; k < kFuncs; ++k) u.funcs[k] = draw_role(d, true, false);
      members.push_back(u);
    }
    // One member of an archive at most defines a name: GNU ld takes members
    // one by one, each against what is still undefined, while da-zo takes
    // every member a pass's undefined names ask for.
    for (int k = 0; k < kData; ++k) {
      bool seen = false;
      for (auto& u : members) {
        if (u.data[k] == Role::None) continue;
        if (seen) u.data[k] = Role::None;
        seen = true;
      }
    }
    for (int k = 0; k < kFuncs; ++k) {
      bool seen = false;
      for (auto& u : members) {
        if (u.funcs[k] == Role::None) continue;
        if (seen) u.funcs[k] = Role::None;
        seen = true;
      }
    }
    c.archives.push_back(members);
  }
  // Most references find a definition, and most names have one strong
  // definition at most, so that most cases link.
  auto all_units = [&](auto&& f) {
    for (auto& u : c.objects) f(u);
    for (auto& a : c.archives)
      for (auto& u : a) f(u);
  };
  auto settle = [&](auto member_of, int count) {
    for (int k = 0; k < count; ++k) {
      int defs = 0, strong = 0;
      all_units([&](UnitPlan& u) {
        const Role r = member_of(u)[k];
        defs += r == Role::Weak || r == Role::Strong || r == Role::Common;
        if (r == Role::Strong) {
          if (++strong > 1 && d.below(100) < 85) member_of(u)[k] = Role::Weak;
        }
      });
      if (defs == 0 && d.below(100) < 80) member_of(c.objects[d.below(static_cast<std::uint32_t>(c.objects.size()))])[k] = Role::Strong;
    }
  };
  settle([](UnitPlan& u) { return u.data; }, kData);
  settle([](UnitPlan& u) { return u.funcs; }, kFuncs);
  return c;
}

std::string source_of(const UnitPlan& u, bool first, std::uint32_t id) {
  std::string text = "\t.text\n";
  if (first) text += "\t.globl _start\n_start:\n";
  for (int k = 0; k < kFuncs; ++k)
    if (u.funcs[k] == Role::Ref) text += fmt::format("\tjsr {0}\n\tbsr.w {0}\n", kFuncNames[k]);
  for (int k = 0; k < kData; ++k)
    if (u.data[k] == Role::Ref) text += fmt::format("\tmove.l {},%d0\n", kDataNames[k]);
  text += "\trts\n";
  for (int k = 0; k < kFuncs; ++k) {
    if (u.funcs[k] != Role::Weak && u.funcs[k] != Role::Strong) continue;
    text += fmt::format("\t{} {}\n{}:\tmoveq #{},%d0\n\tbsr.w {}\n\trts\n", u.funcs[k] == Role::Weak ? ".weak" : ".globl",
                        kFuncNames[k], kFuncNames[k], (id * 8 + k) % 128, kFuncNames[k]);
  }
  text += "\t.data\n";
  for (int k = 0; k < kData; ++k) {
    switch (u.data[k]) {
      case Role::Ref:
        text += fmt::format("\t.long {}\n", kDataNames[k]);
        break;
      case Role::Weak:
      case Role::Strong:
        text += fmt::format("\t{} {}\n{}:\t.long {}, {}\n", u.data[k] == Role::Weak ? ".weak" : ".globl", kDataNames[k],
                            kDataNames[k], id * 16 + k, kDataNames[k]);
        break;
      case Role::Common:
        text += fmt::format("\t.comm {},{},{}\n\t.long {}\n", kDataNames[k], u.common_size[k], u.common_align[k],
                            kDataNames[k]);
        break;
      case Role::None:
        break;
    }
  }
  return text;
}

std::string describe(const MixCase& c) {
  std::string out;
  auto one = [&](const UnitPlan& u) {
    out += u.name + ":";
    static const char* const kRole[] = {"-", "ref", "weak", "strong", "common"};
    for (int k = 0; k < kData; ++k) out += fmt::format(" {}={}", kDataNames[k], kRole[static_cast<int>(u.data[k])]);
    for (int k = 0; k < kFuncs; ++k) out += fmt::format(" {}={}", kFuncNames[k], kRole[static_cast<int>(u.funcs[k])]);
    out += "\n";
  };
  for (const auto& u : c.objects) one(u);
  for (std::size_t a = 0; a < c.archives.size(); ++a) {
    out += fmt::format("lib{}.a:\n", a);
    for (const auto& u : c.archives[a]) one(u);
  }
  return out;
}

// Links with GNU ld and describes the result so that the order in which
// GNU ld gives commons their room (hash order) does not show: the text and
// data bytes with every 32-bit relocated field that points into the BSS
// written as the common's name and offset, and the global symbols, commons
// by name and size, the others by address. When ld refuses, `refusal`
// gets its messages.
std::optional<std::string> finish_link(TempDir& dir, const std::string& out, const std::string& ins,
                                       std::string& refusal) {
  const std::string at = "cd " + dir.path().string() + " && ";
  auto ld = run_peer(at + "m68k-linux-gnu-ld -T same.ld --emit-relocs -e _start -o " + out + ".elf" + ins +
                         " 2>&1 && m68k-linux-gnu-objcopy -O binary -j .text " + out + ".elf " + out +
                         ".text && m68k-linux-gnu-objcopy -O binary -j .data " + out + ".elf " + out + ".data",
                     PeerOutput::Stdout);
  if (ld.status != 0) {
    refusal = ld.output;
    return std::nullopt;
  }
  auto nm = run_peer(at + "m68k-linux-gnu-nm -S " + out + ".elf");
  auto sections = run_peer(at + "m68k-linux-gnu-readelf -SW " + out + ".elf | awk '{ for (i = 1; i < NF; ++i) if ($i == \".data\") print $(i + 2) }'");
  auto relocs = run_peer(at + "m68k-linux-gnu-readelf -rW " + out + ".elf | awk '$3 == \"R_68K_32\" { print $1 }'");
  const std::string text = dir.read(out + ".text"), data = dir.read(out + ".data");
  const std::uint32_t text_at = 0x1000;
  const std::uint32_t data_at = sections.output.empty() ? 0 : static_cast<std::uint32_t>(std::stoul(sections.output, nullptr, 16));
  struct Sym {
    std::uint32_t address, size;
    char type;
    std::string name;
  };
  std::vector<Sym> symbols;
  std::istringstream nm_lines(nm.output);
  for (std::string line; std::getline(nm_lines, line);) {
    std::istringstream w(line);
    std::vector<std::string> f;
    for (std::string x; w >> x;) f.push_back(x);
    if (f.size() == 4) symbols.push_back({static_cast<std::uint32_t>(std::stoul(f[0], nullptr, 16)),
                                          static_cast<std::uint32_t>(std::stoul(f[1], nullptr, 16)), f[2][0], f[3]});
    else if (f.size() == 3) symbols.push_back({static_cast<std::uint32_t>(std::stoul(f[0], nullptr, 16)), 0, f[1][0], f[2]});
  }
  auto common_at = [&](std::uint32_t v) -> std::optional<std::string> {
    const Sym* best = nullptr;
    for (const auto& s : symbols)
      if (s.type == 'B' && s.address <= v && v < s.address + std::max<std::uint32_t>(s.size, 1) &&
          (!best || s.address > best->address))
        best = &s;
    if (!best) return std::nullopt;
    return fmt::format("{}+{}", best->name, v - best->address);
  };
  std::string bytes[2] = {text, data};
  std::string fields;
  std::istringstream sites(relocs.output);
  for (std::string word; sites >> word;) {
    const auto site = static_cast<std::uint32_t>(std::stoul(word, nullptr, 16));
    const int region = site >= data_at && data_at != 0 ? 1 : 0;
    const std::uint32_t off = site - (region ? data_at : text_at);
    if (off + 4 > bytes[region].size()) continue;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[region][off + i]);
    if (auto name = common_at(v)) {
      fields += fmt::format("{:#x} -> {}\n", site, *name);
      for (int i = 0; i < 4; ++i) bytes[region][off + i] = '?';
    }
  }
  std::vector<std::string> globals;
  for (const auto& s : symbols) {
    if (s.type >= 'a' && s.type <= 'z') continue;
    globals.push_back(s.type == 'B' ? fmt::format("{} B size {}", s.name, s.size)
                                    : fmt::format("{} {} {:#x}", s.name, s.type, s.address));
  }
  std::sort(globals.begin(), globals.end());
  std::string result;
  for (const auto& g : globals) result += g + "\n";
  std::string hex[2];
  for (int r = 0; r < 2; ++r)
    for (char ch : bytes[r]) hex[r] += ch == '?' ? std::string("??") : fmt::format("{:02x}", static_cast<unsigned char>(ch));
  return result + fields + "text " + hex[0] + "\ndata " + hex[1] + "\n";
}

// Empty when the links agree, else what differs.
std::string check_case(std::uint64_t seed) {
  const MixCase c = make_case(seed);
  TempDir dir("kz_symmix");
  std::uint32_t id = 0;
  auto assemble = [&](const UnitPlan& u, bool first) -> std::optional<std::string> {
    dir.write(u.name + ".s", source_of(u, first, ++id));
    auto r = run_peer("m68k-linux-gnu-as -m68000 -o " + dir.file(u.name).string() + " " + dir.file(u.name + ".s").string(),
                      PeerOutput::WithErrors);
    if (r.status != 0) return std::nullopt;
    return dir.read(u.name);
  };
  std::vector<std::string> held;
  std::vector<LinkInput> inputs;
  std::string command_inputs;
  held.reserve(c.objects.size() + c.archives.size());
  for (std::size_t i = 0; i < c.objects.size(); ++i) {
    auto b = assemble(c.objects[i], i == 0);
    if (!b) return "GNU as refused a unit\n" + describe(c);
    held.push_back(*b);
    command_inputs += " " + c.objects[i].name;
  }
  std::vector<std::string> archive_names;
  for (std::size_t a = 0; a < c.archives.size(); ++a) {
    std::vector<std::string> bytes;
    for (const auto& u : c.archives[a]) {
      auto b = assemble(u, false);
      if (!b) return "GNU as refused a member\n" + describe(c);
      bytes.push_back(*b);
    }
    std::vector<ar_core::archive::MemberInput> members;
    for (std::size_t m = 0; m < bytes.size(); ++m)
      members.push_back({c.archives[a][m].name, std::span(reinterpret_cast<const std::uint8_t*>(bytes[m].data()), bytes[m].size())});
    Bytes archive;
    ar_core::archive::write_ar_archive(members, archive);
    const std::string name = fmt::format("lib{}.a", a);
    dir.write(name, archive);
    held.emplace_back(archive.begin(), archive.end());
    archive_names.push_back(name);
    command_inputs += " " + name;
  }
  for (std::size_t i = 0; i < c.objects.size(); ++i)
    inputs.push_back({c.objects[i].name, std::span(reinterpret_cast<const std::uint8_t*>(held[i].data()), held[i].size()), false});
  for (std::size_t a = 0; a < archive_names.size(); ++a) {
    const std::string& h = held[c.objects.size() + a];
    inputs.push_back({archive_names[a], std::span(reinterpret_cast<const std::uint8_t*>(h.data()), h.size()), true});
  }

  dir.write("same.ld", std::string_view("SECTIONS {\n  .text 0x1000 : { *(.text) }\n  .data : { *(.data) }\n"
                                        "  .bss : { *(.bss) *(COMMON) }\n  /DISCARD/ : { *(.comment) *(.note*) }\n}\n"));
  std::string refused_objects, refused_ours;
  auto original = finish_link(dir, "orig", command_inputs, refused_objects);

  LinkOptions elf;
  elf.elf_output = true;
  auto ours = link_entry(inputs, elf);
  auto tos_link = link_entry(inputs, LinkOptions{});
  if (!ours) {
    std::string why;
    for (const auto& dg : ours.error()) why += dg.source + ": " + dg.message + "\n";
    if (original) return "da-zo refused what GNU ld linked:\n" + why + describe(c);
    return "";
  }
  dir.write("dazo.o", ours->image);
  auto relinked = finish_link(dir, "again", " dazo.o", refused_ours);
  if (original.has_value() != relinked.has_value())
    return fmt::format("GNU ld {} the objects and {} da-zo's output\n", original ? "linked" : "refused",
                       relinked ? "linked" : "refused") +
           refused_objects + refused_ours + describe(c);
  if (original.has_value() != static_cast<bool>(tos_link))
    return fmt::format("GNU ld {} the objects, da-zo's program link {}\n", original ? "linked" : "refused",
                       tos_link ? "succeeded" : "failed: " + tos_link.error().front().message) +
           describe(c);
  if (!original) return "";
  if (*original == *relinked) return "";
  return "--- GNU ld on the objects\n" + *original + "--- GNU ld on da-zo's output\n" + *relinked + describe(c);
}

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  return std::strtoull(v, nullptr, 10);
}

TEST(LinkSymbolMix, WeakStrongAndCommonAgreeWithGnuLd) {
  if (!test_support::have_tool("m68k-linux-gnu-ld") || !test_support::have_tool("m68k-linux-gnu-as")) GTEST_SKIP();
  const std::uint64_t first = env_number("KZ_LINK_MIX_SEED", 1), count = env_number("KZ_LINK_MIX_CASES", 24);
  for (std::uint64_t seed = first; seed < first + count; ++seed) {
    const std::string diff = check_case(seed);
    EXPECT_EQ(diff, "") << "seed " << seed;
  }
}

}  // namespace
}  // namespace link_core
