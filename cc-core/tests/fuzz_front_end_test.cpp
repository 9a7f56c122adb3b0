// A small fuzzing driver of our own over the front end, run as part of the
// test suite: each target loads its kept corpus from tests/fuzz/<target>/,
// mutates inputs with a fixed seed (bit flips, byte insertions, deletions,
// splices between inputs, insertions of C punctuators and keywords or of
// encoding bytes) and runs every input through the target for a fixed time
// (KZ_FUZZ_SECONDS per target overrides the default). Under AddressSanitizer
// any crash, overflow or stack exhaustion aborts the run; a death hook then
// prints the input at hand, so a failure can be replayed as a corpus file.
//
// Targets:
//   tag_map    the build cache's tag-map reader: no map, or a map whose
//              encoding reads back to the same map and the same bytes;
//   parse      preprocessor, lexer, parser and the syntax-tree dump;
//   typing     the same, then every expression typed in its scopes with
//              the full, lvalue, operand and constant-expression queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cc-core/ast_dump.hpp"
#include "cc-core/sema.hpp"
#include "cc-core/tag_map.hpp"
#include "sema_front_end.hpp"
#include "test_support/fuzz.hpp"
#include "test_support/golden.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
// Set only when the compiler defines its address-sanitizer macro, so other builds need neither the
// sanitizer header nor its callback symbol.
#define KZ_FUZZ_ASAN 1
#endif

namespace {

using namespace cc_core;
using Input = std::string;  // bytes

// --- Reporting the input of a failed run -------------------------------------------

const char* g_target = "";
// Borrowed pointer, non-null only while a CurrentInput is alive. It is atomic because the watchdog
// thread reads it while the test thread changes it.
std::atomic<const Input*> g_current{nullptr};
std::atomic<std::int64_t> g_started_ms{0};

// CPU time, as the shared fuzzing kit counts it: a loaded machine does not
// make a slow input look like a hang.
std::int64_t now_ms() {
  return test_support::fuzz::detail::now_ms();
}

// Shared by the failed checks in the targets, the watchdog and the sanitizer's death callback. It
// prints nothing when no input is running, so a failure outside a target adds no stale bytes.
void print_current() {
  const Input* in = g_current.load();
  if (!in) return;
  std::fprintf(stderr, "\nfuzz target %s failed on this input (%zu bytes, hex):\n", g_target,
               in->size());
  // Rows hold 32 bytes, so indexes 31 and 63 end a row. The cast to unsigned char keeps a byte
  // such as 0xff from being sign-extended and printed as ffffffff.
  for (std::size_t i = 0; i < in->size(); ++i)
    std::fprintf(stderr, "%02x%s", static_cast<unsigned char>((*in)[i]),
                 (i % 32 == 31) ? "\n" : " ");
  std::fprintf(stderr, "\n");
}

// Scope guard that publishes the running input. The start time is stored before the pointer, so a
// watchdog that sees the new pointer does not pair it with the previous input's start. Declare the
// guard after the string it refers to: it is then destroyed first and never leaves a dangling
// pointer behind.
struct CurrentInput {
  explicit CurrentInput(const Input& in) {
    g_started_ms = now_ms();
    g_current = &in;
  }
  ~CurrentInput() { g_current = nullptr; }
};

// One input that uses more CPU time than this is a hang: the watchdog prints it
// and aborts the run.
double hang_seconds() {
  if (const char* v = std::getenv("KZ_FUZZ_HANG_SECONDS")) {
    // strtod gives 0 for text that is not a number, so junk, zero and negative values all fall
    // back to 20 seconds.
    double d = std::strtod(v, nullptr);
    if (d > 0) return d;
  }
  return 20.0;
}

// Polls the published input from a second thread, since a target stuck in a loop cannot check its
// own time. The thread reads g_target, a plain pointer, so set that before constructing a Watchdog
// and leave it alone until the Watchdog is destroyed.
class Watchdog {
 public:
  Watchdog() : thread_([this] { watch(); }) {}
  ~Watchdog() {
    {
      // The flag changes under the mutex so that the notification cannot fall between the thread's
      // test of stop_ and its wait; a lost one would delay shutdown until the next poll.
      std::lock_guard<std::mutex> lock(m_);
      stop_ = true;
    }
    cv_.notify_all();
    // The thread uses the mutex, the condition variable and the flag, so it has to finish before
    // these members are destroyed.
    thread_.join();
  }

 private:
  void watch() {
    const auto limit = static_cast<std::int64_t>(hang_seconds() * 1000);
    std::unique_lock<std::mutex> lock(m_);
    // wait_for returns the predicate's value: true ends the loop at once on shutdown, false means
    // 200 ms passed and it is time for a check. With the default limit of 20000 ms, a hang is
    // reported at the first poll that finds more than that used.
    while (!cv_.wait_for(lock, std::chrono::milliseconds(200), [this] { return stop_; })) {
      if (g_current.load() && now_ms() - g_started_ms.load() > limit) {
        std::fprintf(stderr, "\nfuzz target %s: one input ran longer than %.0f s\n", g_target,
                     hang_seconds());
        print_current();
        // The stuck test thread cannot be made to return, so the whole process has to end.
        std::abort();
      }
    }
  }
  std::mutex m_;
  std::condition_variable cv_;
  bool stop_ = false;
  // Kept as the last member: members are initialized in declaration order, and the thread starts
  // using the mutex, condition variable and flag as soon as it is constructed.
  std::thread thread_;
};

// --- Mutation --------------------------------------------------------------------

const std::vector<std::string>& c_tokens() {
  // Words end in a space so that they do not fuse with the text after the insertion point, and
  // directives start with a newline because the preprocessor accepts them only at the start of a
  // line. Many pieces open a construct without closing it, which leads into error recovery.
  static const std::vector<std::string> t = {
      "(",
      ")",
      "{",
      "}",
      "[",
      "]",
      ";",
      ",",
      "*",
      "&",
      "->",
      ".",
      "...",
      "?",
      ":",
      "=",
      "+=",
      "<<=",
      "-",
      "!",
      "~",
      "++",
      "--",
      "&&",
      "||",
      "<<",
      "#",
      "##",
      "\n#define X 1\n",
      "\n#define X(a) a##a\n",
      "\n#if 1\n",
      "\n#endif\n",
      "\n#include \"h.h\"\n",
      "\n#pragma pack(1)\n",
      "struct ",
      "union ",
      "enum ",
      "typedef ",
      "int ",
      "char ",
      "long ",
      "short ",
      "unsigned ",
      "signed ",
      "float ",
      "double ",
      "_Bool ",
      "_Complex ",
      "void ",
      "const ",
      "volatile ",
      "restrict ",
      "static ",
      "extern ",
      "register ",
      "inline ",
      "sizeof ",
      "_Alignof(",
      "_Generic(",
      "__attribute__((packed)) ",
      "__attribute__((aligned(8))) ",
      "__asm(\"nop\")",
      "case 1 ... 3:",
      "default:",
      "switch(",
      "if(",
      "else ",
      "for(;;)",
      "while(",
      "do ",
      "return ",
      "goto l;",
      "l:",
      "break;",
      "continue;",
      "({",
      "})",
      "__builtin_offsetof(",
      "__builtin_types_compatible_p(",
      "__builtin_va_arg(",
      "va_arg(",
      "\"s\"",
      "'c'",
      "L'w'",
      "0x7fffffffffffffff",
      "1.5e10",
      "0.5f",
      "077",
      "1ULL",
      "\\\n",
      "/*",
      "*/",
      "//",
      "\n",
      "typeof(",
      "_Static_assert(",
      "__extension__ ",
      "x",
      "y",
      "s",
      "f",
      " : 3",
      "&&l",
      "(struct s){",
      "[2] = ",
      ".a = ",
      "__builtin_expect(",
      "__builtin_memcpy(",
      "__reg(\"d0\") ",
      "__saveds ",
      "__stdargs ",
  };
  return t;
}

const std::vector<std::string>& encoding_pieces() {
  // Pieces containing a zero byte need an explicit length, because construction from a plain
  // literal stops at the first zero. Without it the first entry would be empty.
  static const std::vector<std::string> t = {
      std::string("\x00", 1),
      "\x01",
      "\x02",
      "\x05",
      "\x06",
      "\x08",
      "\x09",
      "\x0a",
      "\x0b",
      "\x0c",
      "\x0d",
      "\x0e",
      "\x0f",
      "\xff",
      std::string("\x01\x00\x00\x00", 4),
      std::string("\xff\xff\xff\xff", 4),
      std::string("\x02\x01\x02", 3),
      std::string("\x05\x02\x01\x02\x00\x00\x00\x00\x00", 9),
      std::string("\x01\x00\x00\x00s", 5),
      "\xc3\xa9",
      "\xc3",
      "\xed\xa0\x80",
  };
  return t;
}

class Mutator {
 public:
  Mutator(std::uint64_t seed, const std::vector<std::string>& dict) : rng_(seed), dict_(dict) {}

  // Draws uniformly from 0 to n - 1, and gives 0 for n = 0. That zero is still no valid index into
  // an empty container, so callers that index with the result must make sure the container has an
  // element.
  std::size_t below(std::size_t n) {
    return n ? std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_) : 0;
  }

  // Applies one to four random edits to a copy of `base`, each working on the result of the one
  // before. `pool` and the dictionary must not be empty, since both are indexed with a drawn
  // position.
  Input mutate(const Input& base, const std::vector<Input>& pool) {
    Input s = base;
    int rounds = 1 + static_cast<int>(below(4));
    for (int r = 0; r < rounds; ++r) {
      switch (below(7)) {
        case 0:  // flip a bit
          // Picks one byte and one of its eight bits; an emptied string has no byte to change.
          if (!s.empty()) s[below(s.size())] ^= static_cast<char>(1u << below(8));
          break;
        case 1: {  // insert random bytes
          std::size_t n = 1 + below(4);
          std::size_t at = below(s.size() + 1);
          for (std::size_t i = 0; i < n; ++i)
            s.insert(s.begin() + static_cast<std::ptrdiff_t>(at), static_cast<char>(below(256)));
          break;
        }
        case 2: {  // delete a range
          if (s.empty()) break;
          std::size_t at = below(s.size());
          // `at` is below the size, so at least one byte remains and the length stays in range.
          // With 10 bytes and at = 7, three remain, below(3) gives 0 to 2, and one to three bytes
          // are erased.
          s.erase(at, 1 + below(std::min<std::size_t>(16, s.size() - at)));
          break;
        }
        case 3: {  // splice a piece of another input
          // The reference may name the very input being mutated; that is harmless, as the edits go
          // to the copy `s`.
          const Input& o = pool[below(pool.size())];
          if (o.empty()) break;
          std::size_t from = below(o.size());
          std::size_t len = 1 + below(std::min<std::size_t>(64, o.size() - from));
          s.insert(below(s.size() + 1), o.substr(from, len));
          break;
        }
        case 4:
        case 5:  // dictionary insertion
          s.insert(below(s.size() + 1), dict_[below(dict_.size())]);
          break;
        case 6: {  // repeat a short range (deeper nesting, longer lists)
          if (s.empty()) break;
          std::size_t at = below(s.size());
          // The piece has at most 8 bytes and is repeated at most 32 times, so one round adds up
          // to 256 bytes. Repeating a single `(` ten times, for example, puts ten more parentheses
          // in front of it.
          std::string piece = s.substr(at, 1 + below(std::min<std::size_t>(8, s.size() - at)));
          std::size_t times = 1 + below(32);
          std::string rep;
          for (std::size_t i = 0; i < times; ++i) rep += piece;
          s.insert(at, rep);
          break;
        }
      }
    }
    // Kept mutants are mutated again, so without this cap inputs could grow from generation to
    // generation and slow the run down.
    if (s.size() > 16384) s.resize(16384);
    return s;
  }

 private:
  std::mt19937_64 rng_;
  // Held by reference, so the dictionary must outlive the mutator; the ones passed in this program
  // are function-local statics.
  const std::vector<std::string>& dict_;
};

double fuzz_seconds() {
  if (const char* v = std::getenv("KZ_FUZZ_SECONDS")) {
    // Unlike the hang limit, zero is a legal value here. Comparing `end` with `v` tells a typed
    // "0" from text with no number in it, which falls back to 8 seconds.
    char* end = nullptr;
    double d = std::strtod(v, &end);
    if (end != v && d >= 0) return d;
  }
  return 8.0;
}

std::vector<Input> load_corpus(const std::string& target) {
  std::vector<Input> out;
  std::filesystem::path dir =
      std::filesystem::path(KZ_TEST_DATA_DIR).parent_path() / "fuzz" / target;
  std::vector<std::filesystem::path> files;
  // A missing directory gives an empty list instead of an exception; fuzz() reports that as a test
  // failure.
  if (std::filesystem::is_directory(dir)) {
    for (const auto& e : std::filesystem::directory_iterator(dir))
      if (e.is_regular_file()) files.push_back(e.path());
  }
  // Directory iteration has no specified order. Sorting gives the pool the same order on each run,
  // which a fixed seed needs in order to choose the same bases.
  std::sort(files.begin(), files.end());
  for (const auto& f : files) out.push_back(test_support::read_file_bytes(f));
  return out;
}

struct RunStats {
  std::size_t runs = 0;
  std::size_t accepted = 0;  // inputs the target took as valid
};

// Runs the corpus, then mutants until the time is up. `target` returns
// whether the input was accepted (decoded, or parsed without errors).
template <class F>
RunStats fuzz(const char* name, std::uint64_t seed, const std::vector<std::string>& dict,
              std::vector<Input> seeds, F&& target) {
  // Has to come before the watchdog starts, because its thread reads this name for its messages.
  g_target = name;
  Watchdog watchdog;
  RunStats stats;
  // KZ_FUZZ_REPLAY=<file> runs that one input through the target instead.
  if (const char* replay = std::getenv("KZ_FUZZ_REPLAY")) {
    // Replay bypasses corpus and mutation, and takes effect in each test that goes through fuzz(),
    // so the file reaches all of their targets unless a test filter picks one.
    Input in = test_support::read_file_bytes(replay);
    CurrentInput cur(in);
    stats.accepted += target(in) ? 1 : 0;
    stats.runs = 1;
    return stats;
  }
  // The corpus is checked before the caller's seeds are added, so that seeds cannot hide a missing
  // corpus directory.
  std::vector<Input> pool = load_corpus(name);
  EXPECT_FALSE(pool.empty()) << "no corpus under tests/fuzz/" << name;
  for (Input& s : seeds) pool.push_back(std::move(s));
  // Keeps the pool indexable after a failed corpus check: one empty input is enough for the
  // mutator to grow from.
  if (pool.empty()) pool.push_back({});
  // Entries below this index are the corpus and seeds, which are never replaced; those from here
  // on are kept mutants.
  const std::size_t kept = pool.size();
  for (const Input& in : pool) {
    CurrentInput cur(in);
    stats.accepted += target(in) ? 1 : 0;
    ++stats.runs;
  }
  Mutator m(seed, dict);
  const test_support::fuzz::Budget budget(fuzz_seconds());
  // Stops at the first failed check, so the report is not followed by a stream of further mutants.
  for (std::size_t mutants = 0; budget.more(mutants) && !::testing::Test::HasFailure(); ++mutants) {
    Input in = m.mutate(pool[m.below(pool.size())], pool);
    bool ok;
    {
      // The inner block ends the guard before `in` may be moved into the pool below; otherwise the
      // watchdog could read a string while it is being moved from.
      CurrentInput cur(in);
      ok = target(in);
    }
    ++stats.runs;
    stats.accepted += ok ? 1 : 0;
    // Keep some mutants to mutate further; accepted ones more often.
    if (m.below(ok ? 4 : 32) == 0) {
      // At most 512 mutants are held, after which a new one overwrites a random earlier mutant.
      // With 20 original inputs the pool stops at 532 entries and only indexes 20 to 531 are
      // reused.
      if (pool.size() < kept + 512)
        pool.push_back(std::move(in));
      else
        pool[kept + m.below(512)] = std::move(in);
    }
  }
  return stats;
}

// --- Target 1: the tag-map reader -------------------------------------------------

bool tag_map_target(const Input& in) {
  std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(in.data()), in.size());
  std::optional<ast::TagMap> m = ast::decode_cache_metadata(bytes);
  if (!m) return false;
  // The new bytes are not compared with the input, which may spell the same map differently. They
  // serve as the reference form: decoding and encoding them once more must reproduce both map and
  // bytes.
  std::vector<std::uint8_t> again = ast::encode_cache_metadata(*m);
  std::optional<ast::TagMap> back = ast::decode_cache_metadata(again);
  EXPECT_TRUE(back.has_value()) << "a decoded map did not read back";
  if (back) {
    EXPECT_TRUE(*back == *m) << "a decoded map read back differently";
    EXPECT_EQ(ast::encode_cache_metadata(*back), again) << "re-encoding changed the bytes";
  }
  if (::testing::Test::HasFailure()) print_current();
  return true;
}

std::vector<Input> tag_map_seeds() {
  using namespace types;
  // Builds one map by hand and encodes it, so that mutation starts from a valid encoding with a
  // bit-field member, nested pointer and array types, a function with a register parameter and an
  // enum with a negative value. Random bytes alone would seldom get that far into the decoder.
  ast::TagMap m;
  StructType s;
  s.tag = "s";
  Member a;
  a.name = "a";
  a.type = pointer_to(CType(TagRefType{7, "s", AggregateAttrs{2, 1, true}}));
  a.bit_width = 3;
  a.placement = BitFieldPlacement{1, 2, 3, IrType::U8, true};
  s.members = std::vector<Member>{a};
  m.emplace("s", CType(std::move(s)));
  FunctionType f;
  f.ret = Box<CType>(array_of(CType(VlaType{Box<CType>(float_type(kLongDouble))}), 3));
  Param p;
  p.name = "x";
  p.reg = "d1";
  p.type = typedef_name("T");
  f.params.push_back(p);
  f.prototyped = f.variadic = true;
  EnumType e;
  e.tag = "e";
  e.enumerators = std::vector<Enumerator>{{"A", -5}};
  m.emplace("e", CType(std::move(e)));
  m.emplace("f", CType(std::move(f)));
  std::vector<std::uint8_t> b = ast::encode_cache_metadata(m);
  return {Input(b.begin(), b.end())};
}

TEST(FuzzFrontEnd, TagMapDecoder) {
  RunStats st =
      fuzz("tag_map", 0x7a67'6d61'7000'0001ull, encoding_pieces(), tag_map_seeds(), tag_map_target);
  std::printf("tag_map: %zu inputs, %zu decoded\n", st.runs, st.accepted);
  // A replayed input may rightly be rejected. In a normal run, no accepted input at all would mean
  // that only the decoder's rejection path had been tested.
  if (!std::getenv("KZ_FUZZ_REPLAY")) {
    EXPECT_GT(st.accepted, 0u);
  }
}

// --- Targets 2 and 3: the front end and the typing ----------------------------------

sema_test::Parsed front_end(const Input& in) {
  return sema_test::parse_c(in, false, "fuzz.c");
}

bool parse_target(const Input& in) {
  sema_test::Parsed p = front_end(in);
  // The dump is made even when the front end reported errors, so the printer also has to cope with
  // the partial trees left by error recovery.
  std::string dump = ast_print::dump_ast("fuzz.c", p.unit);
  EXPECT_FALSE(dump.empty());
  EXPECT_EQ(dump.back(), '\n');
  if (::testing::Test::HasFailure()) print_current();
  return p.errors == 0;
}

// Walks a unit's functions and file-scope initializers, entering block
// declarations into scopes as the lowering would, and types every
// expression on the way. The walk keeps its own stack.
class TypingWalk {
 public:
  // Holds a reference to the context and adds names and types to it during the walk. Work items
  // point into the syntax tree, so the unit must stay alive and unmoved until unit() returns.
  explicit TypingWalk(sema::SemaContext& sc) : sc_(sc) {}

  void unit(const ast::TranslationUnit& u) {
    for (const ast::Decl& d : u.items) {
      // File-scope names are not entered here; the context made from the unit is expected to know
      // them. The initializers are queued together and popped from the end, so later ones are
      // typed first.
      if (const auto* v = std::get_if<ast::VarDecl>(&d.kind); v && v->init) push(&*v->init);
    }
    run();
    for (const ast::FunctionDef& f : u.functions) {
      open_scope();
      for (const ast::ParamDecl& p : f.params) {
        // A nameless parameter cannot be referred to, so it gets no entry.
        if (p.name.empty()) continue;
        scope::ScopeEntry e;
        e.type = sema::resolve_type(sc_.types, p.type);
        e.is_const = p.is_const;
        e.is_volatile = p.is_volatile;
        scope::insert(sc_.names, p.name, std::move(e));
      }
      // Pushed before the body and therefore popped after everything the body queues, which keeps
      // the parameters visible throughout. run() then empties the stack before the next function
      // opens its scope.
      work_.push_back(Work{Work::Close, nullptr});
      work_.push_back(Work{Work::StmtNode, &f.body});
      run();
    }
  }

  std::size_t typed = 0;

 private:
  // `kind` decides which type `node` is cast back to, so the two must agree; Close carries no
  // node.
  struct Work {
    enum Kind { ExprNode, StmtNode, LocalNode, Close } kind;
    const void* node;
  };
  std::vector<Work> work_;

  void push(const ast::Expr* e) { work_.push_back(Work{Work::ExprNode, e}); }
  void push(const ast::Stmt* s) { work_.push_back(Work{Work::StmtNode, s}); }
  void open_scope() {
    scope::push(sc_.names);
    sema::push_type_scope(sc_.types);
  }
  void close_scope() {
    scope::pop(sc_.names);
    sema::pop_type_scope(sc_.types);
  }

  // Takes the newest item first. A handler pushes children in reverse of the order wanted, and a
  // child's whole subtree is finished before its next sibling starts. Deep nesting thus grows a
  // heap vector instead of the walk's call stack.
  void run() {
    while (!work_.empty()) {
      Work w = work_.back();
      work_.pop_back();
      switch (w.kind) {
        case Work::ExprNode:
          expr(*static_cast<const ast::Expr*>(w.node));
          break;
        case Work::StmtNode:
          stmt(*static_cast<const ast::Stmt*>(w.node));
          break;
        case Work::LocalNode:
          local(*static_cast<const ast::LocalDecl*>(w.node));
          break;
        case Work::Close:
          close_scope();
          break;
      }
    }
  }

  void local(const ast::LocalDecl& d) {
    if (const auto* t = std::get_if<ast::TypedefDecl>(&d.kind)) {
      // Tags defined inside the type are registered first, so that the typedef's type can refer to
      // them.
      sema::register_type_tags(sc_.types, t->type);
      sema::declare_typedef(sc_.types, t->name, t->type, t->is_const, t->is_volatile);
      scope::ScopeEntry e;
      e.type = t->type;
      e.storage = types::StorageClass::Typedef;
      // C keeps typedef names and variables in one namespace, so the typedef is entered among the
      // names as well, where it can hide an outer variable.
      scope::insert(sc_.names, t->name, std::move(e));
    } else if (const auto* v = std::get_if<ast::VarDecl>(&d.kind)) {
      sema::register_type_tags(sc_.types, v->type);
      sema::declare_object(sc_.types, v->name, v->type);
      scope::ScopeEntry e;
      e.type = sema::resolve_type(sc_.types, v->type);
      // Tested on the resolved type, not on the type as written, which may be only a typedef name.
      e.is_function = e.type.is(types::TypeTag::Function);
      e.is_const = v->is_const || sema::type_self_const(sc_.types, v->type);
      e.is_volatile = v->is_volatile || sema::type_self_volatile(sc_.types, v->type);
      e.storage = v->storage;
      // An unnamed declaration adds nothing to look up. Size and alignment are still computed
      // afterwards, only to run that code on the type; the results are dropped.
      if (!v->name.empty()) scope::insert(sc_.names, v->name, std::move(e));
      (void)sema::type_size(sc_.types, v->type);
      (void)sema::type_align(sc_.types, v->type);
    } else if (const auto* tg = std::get_if<ast::TagDecl>(&d.kind)) {
      sema::resolve_tag(sc_.types, tg->type);
    }
    // Queued after the name was entered, because in C a variable is already in scope in its own
    // initializer, as in `int n = sizeof n`. These items lie on top of the stack, so they are
    // typed before the next declaration.
    if (d.init) push(&*d.init);
    for (const ast::Expr& b : d.side_bounds) push(&b);
  }

  void expr(const ast::Expr& e) {
    ++typed;
    // The query results are not checked against expected types: the aim is to run each query on
    // arbitrary expressions and catch crashes and hangs. Lvalue queries are therefore made on
    // non-lvalues too.
    types::CType t = sema::expr_type(sc_, e);
    sema::LvalueInfo lv = sema::lvalue_info(sc_, e);
    types::CType op = sema::operand_type(sc_, e);
    types::CType ct = sema::const_expr_type(sc_.types, e);
    (void)types::format_type(t);
    (void)sema::common_type(sc_, op, ct);
    (void)sema::types_compatible(sc_, t, lv.type);
    (void)sema::same_type(sc_, op, ct);
    // Queues the direct subexpressions. A kind without a branch here queues nothing, so a new
    // expression kind with operands needs its own branch or its children go untyped.
    std::visit(
        [&](const auto& k) {
          using K = std::decay_t<decltype(k)>;
          if constexpr (std::is_same_v<K, ast::BinOpExpr> || std::is_same_v<K, ast::CommaExpr>) {
            // Right before left, so the left side is popped first: for `a + b * c` the walk types
            // the sum, then a, then the product, then b and c.
            push(&*k.rhs);
            push(&*k.lhs);
          } else if constexpr (std::is_same_v<K, ast::UnOpExpr>) {
            push(&*k.operand);
          } else if constexpr (std::is_same_v<K, ast::AssignExpr>) {
            push(&*k.value);
            push(&*k.target);
          } else if constexpr (std::is_same_v<K, ast::MemberExpr>) {
            push(&*k.base);
          } else if constexpr (std::is_same_v<K, ast::IndexExpr>) {
            push(&*k.index);
            push(&*k.base);
          } else if constexpr (std::is_same_v<K, ast::CallExpr>) {
            for (const ast::Expr& a : k.args) push(&a);
            push(&*k.callee);
          } else if constexpr (std::is_same_v<K, ast::CastExpr>) {
            push(&*k.operand);
          } else if constexpr (std::is_same_v<K, ast::SizeofExpr> ||
                               std::is_same_v<K, ast::AlignofExpr>) {
            // The operand may also be a type name, which has no expression to visit.
            if (const auto* b = std::get_if<Box<ast::Expr>>(&k.operand)) push(&**b);
          } else if constexpr (std::is_same_v<K, ast::TernaryExpr>) {
            push(&*k.otherwise);
            // The middle operand is absent in the GNU form `x ?: 3`.
            if (k.then) push(&*k.then);
            push(&*k.cond);
          } else if constexpr (std::is_same_v<K, ast::CompoundLitExpr>) {
            for (const ast::InitItem& it : k.items) {
              push(&*it.value);
              for (const ast::Designator& d : it.designators) {
                if (const auto* x = std::get_if<ast::IndexDesignator>(&d)) push(&*x->index);
                if (const auto* r = std::get_if<ast::RangeDesignator>(&d)) {
                  push(&*r->high);
                  push(&*r->low);
                }
              }
            }
          } else if constexpr (std::is_same_v<K, ast::VaArgExpr>) {
            push(&*k.ap);
          } else if constexpr (std::is_same_v<K, ast::StmtExprExpr>) {
            // Walked as a statement, so a block body gets its own scope, closed before the next
            // queued sibling is typed.
            push(&*k.body);
          } else if constexpr (std::is_same_v<K, ast::GenericExpr>) {
            for (const ast::GenericArm& a : k.arms) push(&*a.expr);
            push(&*k.control);
          }
        },
        e.kind);
  }

  void stmt(const ast::Stmt& s) {
    std::visit(
        [&](const auto& k) {
          using K = std::decay_t<decltype(k)>;
          if constexpr (std::is_same_v<K, ast::BlockStmt>) {
            open_scope();
            // The scope opens at once, but its Close waits beneath the items pushed next, so it
            // runs only when the last of them is done.
            work_.push_back(Work{Work::Close, nullptr});
            // Items go on backwards so that they come off in source order. Declarations must be
            // entered before the statements that use them, and the inner loop does the same for a
            // list such as `int a = 1, b = a;`.
            for (std::size_t i = k.items.size(); i-- > 0;) {
              if (const auto* st = std::get_if<ast::Stmt>(&k.items[i])) {
                push(st);
              } else {
                const auto& ds = std::get<std::vector<ast::LocalDecl>>(k.items[i]);
                for (std::size_t j = ds.size(); j-- > 0;)
                  work_.push_back(Work{Work::LocalNode, &ds[j]});
              }
            }
          } else if constexpr (std::is_same_v<K, ast::ExprStmt>) {
            if (k.expr) push(&*k.expr);
          } else if constexpr (std::is_same_v<K, ast::ReturnStmt>) {
            if (k.value) push(&*k.value);
          } else if constexpr (std::is_same_v<K, ast::IfStmt>) {
            // Pushed in reverse: the condition is typed first, then the taken branch, then the
            // else branch if there is one.
            if (k.otherwise) push(&**k.otherwise);
            push(&*k.then);
            push(&*k.cond);
          } else if constexpr (std::is_same_v<K, ast::WhileStmt> ||
                               std::is_same_v<K, ast::DoWhileStmt>) {
            push(&*k.body);
            push(&*k.cond);
          } else if constexpr (std::is_same_v<K, ast::ForStmt>) {
            open_scope();
            // A for statement has a scope of its own, so that a variable declared in its first
            // clause is visible in the condition, step and body but not after the loop. The pops
            // give init, condition, step, body.
            work_.push_back(Work{Work::Close, nullptr});
            push(&*k.body);
            if (k.step) push(&*k.step);
            if (k.cond) push(&*k.cond);
            if (k.init) {
              if (const auto* e = std::get_if<ast::Expr>(&*k.init)) {
                push(e);
              } else {
                const auto& ds = std::get<std::vector<ast::LocalDecl>>(*k.init);
                for (std::size_t j = ds.size(); j-- > 0;)
                  work_.push_back(Work{Work::LocalNode, &ds[j]});
              }
            }
          } else if constexpr (std::is_same_v<K, ast::SwitchStmt>) {
            push(&*k.body);
            push(&*k.value);
          } else if constexpr (std::is_same_v<K, ast::CaseStmt>) {
            push(&*k.stmt);
            if (k.value) push(&*k.value);
          } else if constexpr (std::is_same_v<K, ast::DefaultStmt> ||
                               std::is_same_v<K, ast::LabelStmt>) {
            push(&*k.stmt);
          } else if constexpr (std::is_same_v<K, ast::GotoIndirectStmt>) {
            push(&*k.target);
          } else if constexpr (std::is_same_v<K, ast::AsmStmt>) {
            for (const ast::AsmOperand& o : k->inputs) push(&o.expr);
            for (const ast::AsmOperand& o : k->outputs) push(&o.expr);
          }
        },
        s.kind);
  }

  sema::SemaContext& sc_;
};

bool typing_target(const Input& in) {
  sema_test::Parsed p = front_end(in);
  if (p.errors) return false;  // the compiler types only units that parsed cleanly
  // Only the unit's file-scope context is prepared here; the walk adds parameters and locals as it
  // reaches them and removes them again when their scopes close.
  sema::SemaContext sc = sema_test::context_of(p.unit);
  TypingWalk walk(sc);
  walk.unit(p.unit);
  return true;
}

TEST(FuzzFrontEnd, PreprocessorLexerParserAndDump) {
  RunStats st = fuzz("parse", 0x7061'7273'6500'0002ull, c_tokens(), {}, parse_target);
  std::printf("parse: %zu inputs, %zu parsed without errors\n", st.runs, st.accepted);
  if (!std::getenv("KZ_FUZZ_REPLAY")) {
    EXPECT_GT(st.accepted, 0u);
  }
}

// The parse corpus is passed in as extra seeds, so this target also starts from those files. Units
// with errors count as rejected, but they stay in the pool as material for splices.
TEST(FuzzFrontEnd, ExpressionTyping) {
  RunStats st =
      fuzz("typing", 0x7479'7069'6e67'0003ull, c_tokens(), load_corpus("parse"), typing_target);
  std::printf("typing: %zu inputs, %zu typed\n", st.runs, st.accepted);
  if (!std::getenv("KZ_FUZZ_REPLAY")) {
    EXPECT_GT(st.accepted, 0u);
  }
}

// Inputs that found faults in other parts of the front end, kept under
// tests/fuzz/parse_faults and replayed under the watchdog as regressions.
TEST(FuzzFrontEnd, KnownFaults) {
  // Set by hand because this test does not go through fuzz(): the inputs run once each, with no
  // mutation and no replay variable.
  g_target = "parse_faults";
  Watchdog watchdog;
  // The range-for keeps the returned vector alive for the whole loop, so the pointer published by
  // the guard stays valid. Only a crash or a hang can fail here, as the target's result is
  // ignored.
  for (const Input& in : load_corpus("parse_faults")) {
    CurrentInput cur(in);
    (void)typing_target(in);
  }
}

#ifdef KZ_FUZZ_ASAN
// The constructor of the global object installs the callback during static initialization, ahead
// of the tests. Should it fire while no input is running, print_current finds a null pointer and
// returns.
struct DeathHook {
  DeathHook() { __sanitizer_set_death_callback(print_current); }
} g_death_hook;
#endif

}  // namespace
