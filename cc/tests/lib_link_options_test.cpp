// LinkOptions as the driver fills them.
#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string_view>

#include "cc/driver_context.hpp"
#include "cc/driver_options.hpp"
#include "env/environment.hpp"
#include "fs/mem_fs.hpp"
#include "lib/link_options.hpp"
#include "lib/modes.hpp"

namespace cc::lib {
namespace {

using link_core::LinkOptions;
using link_core::StripMode;
using link_core::SymbolFormat;

DriverContext lib_link_options_mem_context() {
  return DriverContext{std::nullopt, fs::shared_posix_mem_fs(),
                       std::make_shared<env::MockEnvironment>(), nullptr};
}

TEST(LibLinkOptions, Defaults) {
  DriverContext ctx = lib_link_options_mem_context();
  auto r = build_link_options(DriverOptions{}, ctx);
  ASSERT_TRUE(r.ok()) << r.error();
  LinkOptions want;  // the linker's own defaults are the driver's
  EXPECT_EQ(*r, want);
  // The comparison above would still pass if both sides changed together, so the important
  // defaults are also pinned by value.
  EXPECT_EQ(r->symbol_format, SymbolFormat::Gst);
  EXPECT_EQ(r->program_flags, 0u);
  EXPECT_EQ(r->section_align, 2u);
  EXPECT_TRUE(r->constructors && r->provenance_tag);
}

TEST(LibLinkOptions, FromOptions) {
  struct Case {
    const char* what;
    std::function<void(DriverOptions&)> set;
    // Edits a default LinkOptions into the expected one. The whole objects are compared, so a
    // field not named here must keep its default.
    std::function<void(LinkOptions&)> want;
  };
  const Case cases[] = {
      {"strip all alone", [](DriverOptions& o) { o.strip_all = true; },
       [](LinkOptions& l) {
         l.strip = StripMode::All;
         // Stripping everything also turns the symbol format off, but only when no format was
         // asked for; the next row asks for dri and keeps it.
         l.symbol_format = SymbolFormat::None;
       }},
      {"strip all keeps dri",
       [](DriverOptions& o) {
         o.strip_all = true;
         o.sym_format = "dri";
       },
       [](LinkOptions& l) {
         l.strip = StripMode::All;
         l.symbol_format = SymbolFormat::Dri;
       }},
      {"strip debug keeps gst", [](DriverOptions& o) { o.strip_debug = true; },
       [](LinkOptions& l) { l.strip = StripMode::Debug; }},
      {"strip all beats strip debug", [](DriverOptions& o) { o.strip_all = o.strip_debug = true; },
       [](LinkOptions& l) {
         // With both switches set the stronger one decides, including its effect on the symbol
         // format.
         l.strip = StripMode::All;
         l.symbol_format = SymbolFormat::None;
       }},
      {"extern and none", [](DriverOptions& o) { o.sym_format = "extern"; },
       [](LinkOptions& l) { l.symbol_format = SymbolFormat::Extern; }},
      {"switches",
       [](DriverOptions& o) {
         o.tos_flags = 0x37;
         o.entry = "start";
         o.emit_map = o.lto = o.debug = true;
         o.no_kzcc_tag = o.relax_pcrel = o.small_data = true;
       },
       [](LinkOptions& l) {
         l.program_flags = 0x37;
         l.entry = "start";
         // The debug switch arrives in the linker as local_labels.
         l.emit_map = l.lto = l.local_labels = true;
         // The option is a negative one, so setting it clears a field that is true by default.
         l.provenance_tag = false;
         l.relax_pcrel = l.small_data = true;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DriverOptions o;
    c.set(o);
    LinkOptions want;
    c.want(want);
    DriverContext ctx = lib_link_options_mem_context();
    auto r = build_link_options(o, ctx);
    // A failed assertion leaves the whole test, not just this row, so that no result is read from
    // an error.
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, want);
  }
}

TEST(LibLinkOptions, MissingScript) {
  DriverContext ctx = lib_link_options_mem_context();
  DriverOptions o;
  o.linker_script = "/no/such.ld";
  auto r = build_link_options(o, ctx);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("cannot read linker script /no/such.ld: ")) << r.error();
}

TEST(LibLinkOptions, ScriptReachesTheOptions) {
  DriverContext ctx = lib_link_options_mem_context();
  // Each statement feeds a different field: ENTRY the entry name, the .data address data_address,
  // and PROVIDE a script symbol. The K suffix multiplies by 1024, so 4K + 1 is 4 * 1024 + 1 =
  // 4097.
  const std::string script = "ENTRY(boot)\nSECTIONS { .data 0x2000 : { *(.data) } }\nPROVIDE(stack = 4K + 1);\n";
  ASSERT_TRUE(ctx.fs->write("/t.ld", std::span(reinterpret_cast<const std::uint8_t*>(script.data()), script.size())));
  DriverOptions o;
  o.linker_script = "/t.ld";
  auto r = build_link_options(o, ctx);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->entry, "boot");
  EXPECT_EQ(r->data_address, 0x2000u);
  // The script gives no address for text, so it stays 0.
  EXPECT_EQ(r->text_address, 0u);
  ASSERT_EQ(r->script_symbols.size(), 1u);
  EXPECT_EQ(r->script_symbols[0].value, 4097u);
  o.entry = "start";  // the command line wins over ENTRY
  r = build_link_options(o, ctx);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->entry, "start");
}

// A DRI object: text "nop; rts" and a global _start.
std::vector<std::uint8_t> small_object() {
  // The 28 header bytes start at zero, so every size not set below reads as empty.
  std::vector<std::uint8_t> b(28, 0);
  // Sizes are big-endian, so these small ones sit in the last byte of their fields: 4 bytes of
  // text and 14 of symbol table. They must agree with the bytes appended next, and a change to
  // either needs the other.
  b[0] = 0x60, b[1] = 0x1A, b[5] = 4, b[17] = 14;
  for (int v : {0x4E, 0x71, 0x4E, 0x75, 0x5F, 0x73, 0x74, 0x61, 0x72, 0x74, 0, 0, 0xA2, 0, 0, 0, 0, 0, 0, 0, 0, 0})
    b.push_back(static_cast<std::uint8_t>(v));
  return b;
}

TEST(LibLinkOnly, SideFileWrites) {
  DriverContext ctx = lib_link_options_mem_context();
  ASSERT_TRUE(ctx.fs->create_dir("/w"));
  ASSERT_TRUE(ctx.fs->write("/w/a.o", small_object()));
  ASSERT_TRUE(ctx.fs->create_dir("/w/p.map"));  // the map cannot be written
  DriverOptions o;
  o.inputs = {"/w/a.o"};
  // The object brings its own _start, so the link needs nothing from the standard library.
  o.nostdlib = true;
  o.emit_map = true;
  o.output = "/w/p.tos";
  testing::internal::CaptureStderr();
  EXPECT_EQ(link_only(o, ctx), 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(err.starts_with("da-zo: error: cannot write /w/p.map: ")) << err;
  // Failing to write the map makes the link return 1, yet the finished program stays in place.
  EXPECT_TRUE(ctx.fs->exists("/w/p.tos"));

  // A map that would land on the program is refused before anything is written.
  o.output = "/w/q.map";
  testing::internal::CaptureStderr();
  EXPECT_EQ(link_only(o, ctx), 1);
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "da-zo: error: the map or symbol file would overwrite the program /w/q.map\n");
  EXPECT_FALSE(ctx.fs->exists("/w/q.map"));
}

// The span only borrows the characters, so the text must outlive its use; the callers here pass
// string literals.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The link takes the compiled units first, then the start-up object, then
// the objects and assembly inputs in command-line order, and the map lists
// the inputs in that order.
TEST(LibCompileAndLink, LinkOrderInTheMap) {
  DriverContext ctx = lib_link_options_mem_context();
  ASSERT_TRUE(ctx.fs->create_dir("/w"));
  ASSERT_TRUE(ctx.fs->write("/w/a.s", bytes_of("\txdef _fa\n\ttext\n_fa:\trts\n")));
  ASSERT_TRUE(ctx.fs->write("/w/b.s", bytes_of("\txdef _fb\n\ttext\n_fb:\trts\n")));
  // main calls both assembly routines, so the link succeeds only if _fa and _fb are resolved from
  // the other two inputs.
  ASSERT_TRUE(ctx.fs->write("/w/c.c", bytes_of("void fa(void);\nvoid fb(void);\nint main(void) { fa(); fb(); }\n")));
  DriverOptions o;
  // The C file stands between the assembly files, so link order differs from command-line order
  // and the test can tell them apart.
  o.inputs = {"/w/a.s", "/w/c.c", "/w/b.s"};
  // This leaves out the libraries but not the start-up object, which is why four entries are
  // expected for three inputs.
  o.nodefaultlibs = true;
  o.emit_map = true;
  o.output = "/w/p.tos";
  testing::internal::CaptureStderr();
  const int rc = compile_and_link(o, compile_options_from_driver(o, ctx), ctx);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(rc, 0) << err;
  auto map = ctx.fs->read("/w/p.map");
  ASSERT_TRUE(map.ok());
  const std::string text(map->begin(), map->end());
  std::vector<std::string> order;
  // Moving one character on after each match keeps the search from finding the same entry again.
  for (std::size_t at = 0; (at = text.find("  .text ", at)) != std::string::npos; ++at) {
    // The input's name is the text between the brackets that follow, so "[crt0.o]" yields crt0.o.
    const std::size_t open = text.find('[', at), close = text.find(']', open);
    order.push_back(text.substr(open + 1, close - open - 1));
  }
  ASSERT_EQ(order.size(), 4u) << text;
  // Only the end of the compiled unit's name is compared, while the other inputs must appear
  // exactly as written.
  EXPECT_TRUE(order[0].ends_with("c.c")) << text;
  EXPECT_EQ(order[1], "crt0.o");
  EXPECT_EQ(order[2], "/w/a.s");
  EXPECT_EQ(order[3], "/w/b.s");
}

}  // namespace
}  // namespace cc::lib
