// Every OS call of the built-in gemdos.h, bios.h and xbios.h, made from one
// C program built and linked by da-zo and run in Hatari under the runner
// with a logging stand-in at the three trap vectors (data/tos_trap_log/
// log_shim.s). The stand-in writes down each call's trap, function number
// and pushed bytes, trashes d1, d2 and a0-a2 and answers with a known d0;
// the program checks every answer and that its own values live across all
// the calls, then prints the log. The log must equal every_call.expected,
// which is made from the table of TOS call layouts in tos_calls.txt (taken
// from the TOS reference manuals, not from the headers): the test checks
// that too, so the expected file cannot drift from the table.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "lib/runtime_build.hpp"
#include "test_support/golden.hpp"
#include "test_support/peer.hpp"
#include "test_support/tos_runner.hpp"

namespace {

using test_support::TempDir;

const std::string kTosTrapLogData = KZ_TEST_DATA_DIR "/tos_trap_log/";

struct Call {
  std::string name;
  int trap = 0;
  int number = 0;
  std::string args;  // one letter an argument: w or l
};

std::vector<Call> read_table() {
  std::vector<Call> calls;
  std::istringstream in(test_support::read_file_bytes(kTosTrapLogData + "tos_calls.txt"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream f(line);
    Call c;
    std::string number;
    f >> c.name >> c.trap >> number >> c.args;
    c.number = std::stoi(number, nullptr, 16);
    if (c.args == "-") c.args.clear();
    calls.push_back(c);
  }
  return calls;
}

// What each call's own arguments are: distinct per call and position, a
// long one with a high word of its own so a long pushed as a word shows.
long word_value(std::size_t call, std::size_t pos) { return 0x1000 + static_cast<long>(call * 16 + pos); }
long long_value(std::size_t call, std::size_t pos) {
  return 0x0a000000L + static_cast<long>(call << 8) + static_cast<long>(pos);
}
// The stand-in's answer to the call of this index.
unsigned long answer(std::size_t call) { return 0x3c5a0001UL + 3 * call; }

// The result type the header casts each macro's d0 to ("long" when none).
std::map<std::string, std::string> header_result_types() {
  std::map<std::string, std::string> types;
  const std::regex define(R"(^#define ([A-Z][A-Za-z0-9_]*)\([^)]*\) (\(\(([a-z ]+)\))?.*__kz_trap_)");
  for (const char* header : {"gemdos.h", "bios.h", "xbios.h"}) {
    std::istringstream in(test_support::read_file_bytes(std::string(KZ_TEST_DATA_DIR) +
                                                        "/../../../runtime/headers/" + header));
    std::string line;
    while (std::getline(in, line)) {
      std::smatch m;
      if (std::regex_search(line, m, define)) types[m[1]] = m[3].matched ? m[3].str() : "long";

    }
  }
  return types;
}

std::string program_source(const std::vector<Call>& calls, const std::map<std::string, std::string>& types) {
  std::string body;
  unsigned long folded = 0;
  for (std::size_t k = 0; k < calls.size(); ++k) {
    const Call& c = calls[k];
    std::string args;
    for (std::size_t p = 0; p < c.args.size(); ++p)
      args += fmt::format("{}{:#x}{}", p ? ", " : "", c.args[p] == 'l' ? long_value(k, p) : word_value(k, p),
                          c.args[p] == 'l' ? "L" : "");
    const std::string call = fmt::format("{}({})", c.name, args);
    const std::string& type = types.at(c.name);
    if (type == "void") {
      body += fmt::format("  {};\n", call);
    } else if (type == "char" || type.find("short") != std::string::npos) {
      // The byte or word the macro gives, read without widening it by its sign.
      const bool byte = type == "char";
      body += fmt::format("  if ((unsigned {}){} != {:#x}) fail({});\n", byte ? "char" : "short", call,
                          answer(k) & (byte ? 0xffu : 0xffffu), k);
    } else {
      body += fmt::format("  r = (long){};\n  if (r != {:#x}L) fail({});\n  folded ^= (unsigned long)r;\n", call,
                          answer(k), k);
      folded ^= answer(k);
    }
  }
  return fmt::format(R"(#include <osbind.h>
extern void log_install(void);
extern char log_on;
extern long log_count;
extern unsigned short log_buf[];

static int fails;
static short failed[16];
static void say(const char* s) {{ (void)Cconws(s); }}
/* Called while the calls are logged: the failure is told afterwards. */
static void fail(int call) {{
  if (fails < 16) failed[fails] = (short)call;
  ++fails;
}}
static void tell_failures(void) {{
  static char text[] = "wrong answer to call 000\r\n";
  for (int i = 0; i < fails && i < 16; ++i) {{
    text[21] = (char)('0' + failed[i] / 100);
    text[22] = (char)('0' + failed[i] / 10 % 10);
    text[23] = (char)('0' + failed[i] % 10);
    say(text);
  }}
}}

static void dump(void) {{
  static const char hex[] = "0123456789abcdef";
  char line[18 * 5 + 3];
  for (long i = 0; i < log_count; ++i) {{
    const unsigned short* r = log_buf + i * 18;
    char* p = line;
    for (int w = 0; w < 18; ++w) {{
      for (int s = 12; s >= 0; s -= 4) *p++ = hex[(r[w] >> s) & 15];
      *p++ = ' ';
    }}
    p[-1] = '\r';
    *p++ = '\n';
    *p = 0;
    say(line);
  }}
}}

int main(void) {{
  long r;
  unsigned long folded = 0;
  long keep_long = 0x13572468L;
  short keep_short = 0x1234;
  char keep_char = 'k';
  void* keep_pointer = &fails;
  log_install();
{}  log_on = 0;
  dump();
  tell_failures();
  if (keep_long != 0x13572468L || keep_short != 0x1234 || keep_char != 'k' || keep_pointer != &fails)
    say("values lost across the calls\r\n");
  if (folded != {:#x}UL) say("answers lost across the calls\r\n");
  return fails;
}}
)",
                     body, folded);
}

// One log line: the call's name, trap, number and the bytes its layout
// says it pushed.
std::string log_line(const Call& c, const std::vector<std::uint8_t>& bytes) {
  std::string line = fmt::format("{} trap {} function {:#04x}:", c.name, c.trap, c.number);
  for (std::uint8_t b : bytes) line += fmt::format(" {:02x}", b);
  return line + "\n";
}

std::size_t pushed_size(const Call& c) {
  std::size_t n = 0;
  for (char a : c.args) n += a == 'l' ? 4 : 2;
  return n;
}

// The log the table says the program gives.
std::string expected_from_table(const std::vector<Call>& calls) {
  std::string text;
  for (std::size_t k = 0; k < calls.size(); ++k) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t p = 0; p < calls[k].args.size(); ++p) {
      const bool is_long = calls[k].args[p] == 'l';
      const unsigned long v = static_cast<unsigned long>(is_long ? long_value(k, p) : word_value(k, p));
      for (int shift = is_long ? 24 : 8; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(v >> shift));
    }
    text += log_line(calls[k], bytes);
  }
  return text;
}

// The program's output read back as the log: each record's trap and number
// as written down, its bytes cut to what the table's layout pushes. Other
// lines of output stand as they are.
std::string log_from_output(const std::vector<Call>& calls, const std::string& output) {
  std::istringstream in(output);
  std::string line, text;
  std::size_t k = 0;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream f(line);
    std::vector<unsigned> words;
    unsigned w = 0;
    while (f >> std::hex >> w) words.push_back(w);
    if (words.size() != 18 || k >= calls.size()) {
      text += line + "\n";
      continue;
    }
    Call seen = calls[k];
    seen.trap = static_cast<int>(words[0]);
    seen.number = static_cast<int>(words[1]);
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 2; i < words.size(); ++i) {
      bytes.push_back(static_cast<std::uint8_t>(words[i] >> 8));
      bytes.push_back(static_cast<std::uint8_t>(words[i]));
    }
    bytes.resize(pushed_size(calls[k]));
    text += log_line(seen, bytes);
    ++k;
  }
  return text;
}

std::string tos_trap_log_quote(const std::string& s) { return "'" + s + "'"; }

TEST(TosTrapLog, TheExpectedLogIsTheTables) {
  const auto calls = read_table();
  const auto types = header_result_types();
  ASSERT_EQ(calls.size(), types.size()) << "the headers and the table name other calls";
  for (const Call& c : calls) EXPECT_TRUE(types.count(c.name)) << c.name << " is in no header";
  const std::string table = expected_from_table(calls);
  if (const char* update = std::getenv("KZ_UPDATE_GOLDEN"); update && std::string(update) == "1")
    std::ofstream(kTosTrapLogData + "every_call.expected", std::ios::binary) << table;
  EXPECT_EQ(test_support::describe_difference(table, test_support::read_file_bytes(kTosTrapLogData + "every_call.expected")),
            "");
}

TEST(TosTrapLog, EveryCallRunsOnTheStAndTheTt) {
  if (!test_support::have_tos_runner()) GTEST_SKIP() << "no Hatari or m68k binutils";
  const auto calls = read_table();
  const std::string expected = test_support::read_file_bytes(kTosTrapLogData + "every_call.expected");
  TempDir dir("kz_tos_trap_log");
  std::string why;
  ASSERT_TRUE(test_support::assemble_tos_shim(dir, &why)) << why;
  auto crt0 = cc::lib::assemble_crt0_for_options(false, std::nullopt, false);
  ASSERT_TRUE(crt0) << crt0.error();
  dir.write("crt0.o", *crt0);
  dir.write("every_call.c", program_source(calls, header_result_types()));
  dir.write("log_shim.s", test_support::read_file_bytes(kTosTrapLogData + "log_shim.s"));

  struct Variant {
    const char* flags;
    const char* machine;
  };
  for (const Variant& v : {Variant{"-O0", "st"}, Variant{"-O2", "st"}, Variant{"-O2 -mshort", "tt"}}) {
    SCOPED_TRACE(fmt::format("{} on the {}", v.flags, v.machine));
    auto build = test_support::run_peer("cd " + tos_trap_log_quote(dir.path().string()) + " && " KZ_BINARY_DIR "/da-zo " +
                                            v.flags +
                                            " -e __tos_shim_start -o PROG.TOS tos_shim.o crt0.o every_call.c "
                                            "log_shim.s",
                                        test_support::PeerOutput::WithErrors);
    ASSERT_EQ(build.status, 0) << build.output;
    EXPECT_EQ(build.output, "") << "the build gave diagnostics";
    const std::string bytes = dir.read("PROG.TOS");
    test_support::TosRunOptions machine;
    machine.machine = v.machine;
    if (machine.machine == "tt") machine.cpu_level = 3;
    auto run = test_support::run_tos(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), machine);
    EXPECT_EQ(run.outcome.text(), "exit 0") << run.output;
    EXPECT_EQ(test_support::describe_difference(expected, log_from_output(calls, run.output)), "");
  }
}

}  // namespace
