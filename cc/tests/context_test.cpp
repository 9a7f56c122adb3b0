// The driver context: environment switches, ambient settings, input
// reading (files through the file system, "-" from the override), and the
// mock constructors that keep a run off the host.
#include <gtest/gtest.h>

#include "cc/driver_context.hpp"
#include "env/environment.hpp"
#include "fs/mem_fs.hpp"

namespace {

using cc::DriverContext;

// Gives a view of the text without copying it, so the text must outlive the use of the span.
std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The environment is declared before the context because members are initialised in order of
// declaration and the context is built from it. Both hold the same object, so a variable set
// through env is seen by later calls that take ctx.
struct Mock {
  std::shared_ptr<env::MockEnvironment> env =
      std::make_shared<env::MockEnvironment>(env::new_mock_environment());
  DriverContext ctx = cc::context::new_context_with_mock_process(fs::shared_posix_mem_fs(), env);
};

TEST(ContextEnvFlag, TableOfValues) {
  struct Case {
    const char* value;
    bool on;
  };
  // Off means empty, 0, no, off or false, in either case and after trimming. Trimming covers
  // Unicode white space too: one row wraps "off" in an ideographic space and a no-break space. The
  // whole value must match, so "offx" and "off on" count as on, as does any other text.
  const Case cases[] = {
      {"", false},     {"   ", false},    {"0", false},   {" No ", false}, {"\tOFF\n", false},
      {"false", false}, {"FALSE", false}, {"\xe3\x80\x80off\xc2\xa0", false},
      {"1", true},     {"yes", true},     {"2", true},    {"offx", true},  {"off on", true},
      {"x", true},     {"true", true},
  };
  Mock m;
  EXPECT_FALSE(cc::context::env_flag(*m.env, "KZ_CC_VERIFY_EACH"));  // unset
  for (const auto& c : cases) {
    m.env->set_var("KZ_CC_VERIFY_EACH", c.value);
    EXPECT_EQ(cc::context::env_flag(*m.env, "KZ_CC_VERIFY_EACH"), c.on) << "'" << c.value << "'";
  }
}

TEST(ContextAmbient, ReadsEverySwitchInItsField) {
  Mock m;
  // Taken before any variable is set, as the baseline. The date and time are constants under the
  // mock environment, so output that contains them is repeatable.
  auto a = cc::context::ambient_from_env(m.ctx).ambient;
  EXPECT_FALSE(a.ir_audit.verify_each || a.ir_audit.remarks || a.audit_callee_saves ||
               a.frame_stats || a.g1_stats || a.be_census || a.mi_peep_dump);
  EXPECT_FALSE(a.elig_stats_path.has_value());
  EXPECT_EQ(a.date, "Jan  1 2025");
  EXPECT_EQ(a.time, "00:00:00");
  EXPECT_EQ(a.comp_dir, m.env->current_dir().value());

  for (const char* name : {"KZ_CC_VERIFY_EACH", "KZ_CC_PASS_REMARKS", "KZ_CC_AUDIT_CALLEE_SAVES",
                           "KZ_CC_FRAME_STATS", "KZ_CC_G1_STATS", "KZ_CC_BE_CENSUS",
                           "MI_PEEP_DUMP"})
    m.env->set_var(name, "on");
  m.env->set_var("KZ_CC_ELIG_STATS", "  stats.txt ");
  // The settings are plain values read at the call, so they must be fetched again after the
  // variables change.
  a = cc::context::ambient_from_env(m.ctx).ambient;
  EXPECT_TRUE(a.ir_audit.verify_each && a.ir_audit.remarks && a.audit_callee_saves &&
              a.frame_stats && a.g1_stats && a.be_census && a.mi_peep_dump);
  // The path is kept with its blanks, unlike the switches, whose values are trimmed before they
  // are judged.
  EXPECT_EQ(a.elig_stats_path, "  stats.txt ");
  // An empty variable is a present but empty path, distinct from the unset one at the start of the
  // test.
  m.env->set_var("KZ_CC_ELIG_STATS", "");
  EXPECT_EQ(cc::context::ambient_from_env(m.ctx).ambient.elig_stats_path, "");
}

// Two separate calls must hand out the same file system: what is written through one result is
// read back through the other.
TEST(ContextAmbient, SharesTheDriversFileSystem) {
  Mock m;
  auto one = cc::context::ambient_from_env(m.ctx);
  auto two = cc::context::ambient_from_env(m.ctx);
  ASSERT_TRUE(one.fs->write("/shared.txt", bytes("seen")).ok());
  auto back = two.fs->read_to_string("/shared.txt");
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, "seen");
}

TEST(ContextReaders, NoColorAndDriverVariables) {
  Mock m;
  EXPECT_FALSE(cc::context::no_color_set(m.ctx));
  // Presence alone counts here, even with an empty value. The parser's own colour rule differs and
  // ignores an empty NO_COLOR.
  m.env->set_var("NO_COLOR", "");
  EXPECT_TRUE(cc::context::no_color_set(m.ctx));
  EXPECT_FALSE(cc::context::text_asm_var(m.ctx).has_value());
  // The leading blank must come back untouched: the reader returns the raw value and leaves its
  // meaning to the caller.
  m.env->set_var("KZ_CC_TEXT_ASM", " on");
  m.env->set_var("KZ_CC_OPT_FLAGS", "unroll=off");
  EXPECT_EQ(cc::context::text_asm_var(m.ctx), " on");
  EXPECT_EQ(cc::context::opt_flags_var(m.ctx), "unroll=off");
}

TEST(ContextReadSource, FilesAndStandardInput) {
  Mock m;
  ASSERT_TRUE(m.ctx.fs->write("/src.c", bytes("int x;\n")).ok());
  // A real file named "-" with its own content lets the checks below tell standard input from a
  // file.
  ASSERT_TRUE(m.ctx.fs->write("/-", bytes("a file named dash")).ok());
  ASSERT_TRUE(m.ctx.fs->write("/atari.c", bytes("caf\x82\n")).ok());
  m.ctx.stdin_override = std::vector<std::uint8_t>{'s', 't', 'd', 'i', 'n'};

  auto r = cc::lib::read_source_file(m.ctx, "/src.c");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, "int x;\n");
  // Trailing slashes do not change the meaning of the dash, so all three forms read the override.
  for (const char* dash : {"-", "-/", "-//"}) {
    r = cc::lib::read_source_file(m.ctx, dash);
    ASSERT_TRUE(r.ok()) << dash;
    EXPECT_EQ(*r, "stdin") << dash;
  }
  // "-" behind a current-directory component, or rooted, is a file.
  for (const char* file : {"./-", "/-"}) {
    r = cc::lib::read_source_file(m.ctx, file);
    ASSERT_TRUE(r.ok()) << file;
    EXPECT_EQ(*r, "a file named dash") << file;
  }

  // Bytes that are not UTF-8 travel as escape pairs, never as an error.
  r = cc::lib::read_source_file(m.ctx, "/atari.c");
  ASSERT_TRUE(r.ok());
  // The byte 0x82 becomes two characters: the marker U+E000 (EE 80 80), then U+E082 (EE 82 82),
  // which is 0xE000 plus the byte. The result is valid UTF-8 and the original byte can be
  // recovered from it.
  EXPECT_EQ(*r, "caf\xee\x80\x80\xee\x82\x82\n");

  r = cc::lib::read_source_file(m.ctx, "/missing.c");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), fs::IoErrorKind::NotFound);

  // A byte-order mark is no character of the source, whether bytes to
  // escape follow it or not; an empty file is an empty text.
  struct Case {
    const char* path;
    std::string content, text;
  };
  // The mark is three bytes long and leaves no trace in the text; a file holding nothing else
  // reads as empty. In the long case the byte to escape comes after 100000 plain ones, so the
  // escaping must work far into a file and keep all that precedes it.
  const Case cases[] = {
      {"/bom.s", "\xEF\xBB\xBFmove.l d0,d1\n", "move.l d0,d1\n"},
      {"/bom_atari.s", "\xEF\xBB\xBF\x82;", "\xee\x80\x80\xee\x82\x82;"},
      {"/bom_only.s", "\xEF\xBB\xBF", ""},
      {"/empty.s", "", ""},
      {"/long.s", std::string(100000, 'x') + "\x82", std::string(100000, 'x') + "\xee\x80\x80\xee\x82\x82"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(m.ctx.fs->write(c.path, bytes(c.content)).ok());
    r = cc::lib::read_source_file(m.ctx, c.path);
    ASSERT_TRUE(r.ok()) << c.path;
    EXPECT_EQ(*r, c.text) << c.path;
  }
  // A directory is no source.
  ASSERT_TRUE(m.ctx.fs->create_dir("/dir").ok());
  r = cc::lib::read_source_file(m.ctx, "/dir");
  ASSERT_FALSE(r.ok());
  // The kind tells a directory apart from a missing path, which gives NotFound above.
  EXPECT_EQ(r.error().kind(), fs::IoErrorKind::InvalidInput);
}

TEST(ContextMock, TouchesNothingOfTheHost) {
  auto ctx = cc::context::new_mock_context();
  EXPECT_FALSE(ctx.fs->is_real());
  EXPECT_FALSE(ctx.env->is_real());
  // The mock context brings no input of its own; a test that reads "-" sets the override first, as
  // the reader test does.
  EXPECT_FALSE(ctx.stdin_override.has_value());
  auto other = fs::shared_posix_mem_fs();
  // with_fs is called on an rvalue, so ctx is given up here and swapped takes its place. The next
  // check compares pointers: the context must hold the very object passed in, not a copy.
  auto swapped = std::move(ctx).with_fs(other);
  EXPECT_EQ(swapped.fs, other);
  // The counterpart, to show that is_real can be true. The test queries the two flags and does no
  // file access itself.
  auto real = cc::context::new_real_context();
  EXPECT_TRUE(real.fs->is_real());
  EXPECT_TRUE(real.env->is_real());
}

}  // namespace
