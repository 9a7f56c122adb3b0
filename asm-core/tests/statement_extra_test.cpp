// The statement and operand records and their out-of-line members:
// reading them never allocates, writing creates the record once, and a
// moved statement takes its record along. Parsed lines of the common kinds
// (instructions, labels, equates; register, displacement, immediate and
// absolute operands) carry no record after the parser and the pre-pass
// walks; the rarer kinds, and indexed operands with their index, carry
// theirs with what the parser wrote.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "asm-core/asm_instruction.hpp"
#include "asm-core/ast.hpp"
#include "asm-core/dialect.hpp"
#include "asm-core/lexer.hpp"
#include "asm-core/parser.hpp"
#include "asm-core/size_opt.hpp"
#include "asm-core/statement.hpp"

namespace asm_core {
namespace {

// A list walk reads the statement's own members only: two cache lines.
static_assert(sizeof(AsmStatement) <= 64);
static_assert(sizeof(LabelField) <= 24);
static_assert(sizeof(AsmOperand) <= 32);
// A data line's slot, with up to sixteen bytes in place, in a 48-byte allocation.
static_assert(sizeof(StatementSlot) <= 40);
// An expression node, and the index inside an operand, of the common forms.
static_assert(sizeof(AsmExpr) <= 64);
static_assert(sizeof(IndexSpec) <= 24);

TEST(StatementExtra, ReadingLeavesTheStatementWithoutARecord) {
  AsmStatement s;
  EXPECT_FALSE(s.has_extra());
  const AsmStatement& view = s;
  EXPECT_EQ(&view.extra(), &OutOfLine<StatementExtra>::kEmpty);
  EXPECT_TRUE(view.extra().body.empty());
  EXPECT_TRUE(view.extra().text.empty());
  EXPECT_FALSE(view.extra().string_value.has_value());
  EXPECT_EQ(view.extra().number, 0u);
  EXPECT_FALSE(s.has_extra());
}

TEST(StatementExtra, WritingCreatesOneRecordThatMovesWithTheStatement) {
  AsmStatement s;
  StatementExtra& first = s.payload();
  first.number = 7;
  first.names.push_back("x");
  EXPECT_TRUE(s.has_extra());
  EXPECT_EQ(&s.payload(), &first);
  EXPECT_EQ(&std::as_const(s).extra(), &first);

  AsmStatement moved = std::move(s);
  EXPECT_EQ(&moved.extra(), &first);
  EXPECT_EQ(moved.extra().number, 7u);
  ASSERT_EQ(moved.extra().names.size(), 1u);
  EXPECT_EQ(moved.extra().names[0], "x");
  // The shared empty record is never written through.
  EXPECT_TRUE(OutOfLine<StatementExtra>::kEmpty.names.empty());
  EXPECT_EQ(OutOfLine<StatementExtra>::kEmpty.number, 0u);

  std::vector<AsmStatement> list;
  list.push_back(std::move(moved));
  list.emplace_back();
  list.reserve(list.capacity() * 2);  // relocation keeps each record with its statement
  EXPECT_EQ(&list[0].extra(), &first);
  EXPECT_FALSE(list[1].has_extra());
}

// Every plain field moves with the statement, both by construction and
// by assignment; and writing the label, whose end the one-byte fields
// share, leaves those fields as they were.
TEST(StatementExtra, MovesKeepEveryPlainField) {
  const std::string text = "loop: move.l d0,d1";
  auto filled = [&] {
    AsmStatement s;
    s.kind = stmt_kind::kInstruction;
    s.size = 2;
    s.flag = 3;
    s.flag2 = 4;
    s.flag3 = 5;
    s.target_follows = true;
    s.braced = true;
    s.span_start = 10;
    s.span_end = 28;
    s.mnemonic = std::string_view(text).substr(6, 4);
    s.label = LabelField{TextView(std::string_view(text).substr(0, 4)), 10, 15, true, 1};
    s.operands.emplace_back().kind = operand_kind::kDataReg;
    s.set_name("n");
    return s;
  };
  auto expect_filled = [&](const AsmStatement& s) {
    EXPECT_EQ(s.kind, stmt_kind::kInstruction);
    EXPECT_EQ(s.size, 2);
    EXPECT_EQ(s.flag, 3);
    EXPECT_EQ(s.flag2, 4);
    EXPECT_EQ(s.flag3, 5);
    EXPECT_TRUE(s.target_follows);
    EXPECT_FALSE(s.has_operand);
    EXPECT_TRUE(s.braced);
    EXPECT_EQ(s.span_start, 10u);
    EXPECT_EQ(s.span_end, 28u);
    EXPECT_EQ(s.mnemonic, "move");
    EXPECT_EQ(s.label.name, "loop");
    EXPECT_EQ(s.label.start, 10u);
    EXPECT_EQ(s.label.end, 15u);
    EXPECT_TRUE(s.label.is_local);
    EXPECT_EQ(s.label.form, 1);
    ASSERT_EQ(s.operands.size(), 1u);
    EXPECT_EQ(s.name(), "n");
  };
  AsmStatement a = filled();
  expect_filled(a);
  AsmStatement b = std::move(a);
  expect_filled(b);
  AsmStatement c;
  c.data_payload().set_width(1);
  c = std::move(b);
  expect_filled(c);
  EXPECT_TRUE(c.data().empty());

  c.label = LabelField{};
  EXPECT_FALSE(c.label.present());
  c.label = LabelField{TextView(std::string_view(text).substr(0, 4)), 10, 15, true, 1};
  expect_filled(c);
}

// A directive's name and value and a data line's items share the slot: a
// statement holds one or the other, each reads as empty while the other is
// held, and the rare record beside them survives a change of role.
TEST(StatementExtra, NameValueAndDataShareTheSlot) {
  AsmStatement s;
  s.set_name("");
  s.set_value(nullptr);
  EXPECT_TRUE(s.name().empty());
  EXPECT_EQ(s.value(), nullptr);
  EXPECT_TRUE(s.data().empty());

  s.set_name("count");
  s.set_value(std::make_unique<AsmExpr>(AsmExpr::integer(5, 1, 2)));
  s.payload().number = 3;
  EXPECT_EQ(s.name(), "count");
  ASSERT_NE(s.value(), nullptr);
  EXPECT_EQ(s.value()->int_value, 5);
  EXPECT_TRUE(s.data().empty());

  // Moves, both ways, take the slot along; assignment over a statement that
  // holds one ends what it held (the leak checker sees a slot left behind).
  AsmStatement t = std::move(s);
  EXPECT_TRUE(s.name().empty());
  EXPECT_EQ(t.name(), "count");
  AsmStatement u;
  u.data_payload().set_width(1);
  ASSERT_TRUE(u.data_payload().push_number(7));
  u = std::move(t);
  EXPECT_EQ(u.name(), "count");
  EXPECT_EQ(u.value()->int_value, 5);
  EXPECT_TRUE(u.data().empty());

  // Turned into a data line, the statement reads no name or value and keeps
  // its rare record; turned back, it reads the empty name again.
  u.set_name("");
  u.value_payload().reset();
  DataList& d = u.data_payload();
  d.set_width(2);
  ASSERT_TRUE(d.push_number(0x1234));
  EXPECT_TRUE(u.name().empty());
  EXPECT_EQ(u.value(), nullptr);
  EXPECT_EQ(u.extra().number, 3u);
  ASSERT_EQ(u.data().numbers(), 1u);
  EXPECT_EQ(u.data().number_at(0), 0x1234u);
  u.set_name("x");
  EXPECT_TRUE(u.data().empty());
  EXPECT_EQ(u.name(), "x");
  EXPECT_EQ(u.extra().number, 3u);

  std::vector<AsmStatement> list;
  list.push_back(std::move(u));
  list.emplace_back();
  list.reserve(list.capacity() * 2);
  EXPECT_EQ(list[0].name(), "x");
  EXPECT_TRUE(list[1].name().empty());
}

struct Parsed {
  std::unique_ptr<std::string> text;  // the statements' names point into it
  std::vector<AsmStatement> statements;
  std::size_t errors = 0;
};

Parsed parse(const std::string& source, bool direct, bool hold_numbers = false) {
  Parsed out;
  out.text = std::make_unique<std::string>(source);
  const std::string& text = *out.text;
  const DialectProfile profile = dialect::profile_for(Dialect::Devpac3);
  AsmDiagnosticSink sink = error::new_sink(error::default_policy());
  AsmLexer lx = lexer::make(text, "t.s", profile.options);
  std::vector<AsmToken> tokens = lexer::tokenize(lx, sink);
  parser::Parser p =
      parser::new_parser_with_profile(std::move(tokens), "t.s", text, profile.syntax);
  p.direct_instructions = direct;
  p.hold_numbers = hold_numbers;
  out.statements = parser::parse_statements(std::move(p), sink).statements;
  out.errors = sink.records.size();
  return out;
}

// One source line, the kind of its statement (or of the statement's first
// operand) and whether that record has an out-of-line part: only the rarer
// kinds do, and for them one member the parser must have written.
template <class Extra>
struct ShapeCase {
  const char* line;
  std::uint8_t kind;
  bool has_extra;
  bool (*check)(const Extra&) = nullptr;
};

template <class Record, class Extra>
void expect_shape(const Record& r, const ShapeCase<Extra>& c) {
  EXPECT_EQ(int(r.kind), int(c.kind));
  EXPECT_EQ(r.has_extra(), c.has_extra);
  if (c.check) {
    EXPECT_TRUE(c.check(r.extra()));
  }
}

// Each case's line parsed by both parser roads, its first statement handed
// to `visit`.
template <class Extra, std::size_t N, class Visit>
void for_each_parsed(const ShapeCase<Extra> (&cases)[N], Visit visit) {
  for (bool direct : {false, true}) {
    for (const ShapeCase<Extra>& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.line << (direct ? " (direct)" : " (general)"));
      Parsed p = parse(std::string(c.line) + "\n", direct);
      EXPECT_EQ(p.errors, 0u);
      ASSERT_FALSE(p.statements.empty());
      visit(p.statements[0], c);
    }
  }
}

const ShapeCase<StatementExtra> kLines[] = {
    {"\tmove.l d0,d1", stmt_kind::kInstruction, false},
    {"\taddi.w #3,d2", stmt_kind::kInstruction, false},
    {"\tlea 8(a0),a1", stmt_kind::kInstruction, false},
    {"\tmove.w 4(a1),d3", stmt_kind::kInstruction, false},
    {"\tcmpi.l #100,d4", stmt_kind::kInstruction, false},
    {"\tbne lab", stmt_kind::kInstruction, false},
    {"\tsubq.l #1,d5", stmt_kind::kInstruction, false},
    {"\tnop", stmt_kind::kInstruction, false},
    {"\trts", stmt_kind::kInstruction, false},
    {"lab:", stmt_kind::kLabelsOnly, false},
    {"lab2:\tmove.l d0,d1", stmt_kind::kInstruction, false},
    {"count\tequ 5", stmt_kind::kEquate, false},
    {"\tdc.w 1,2,3", stmt_kind::kDataConstants, false},
    {"\tdc.l lab,4", stmt_kind::kDataConstants, false},
    {"\tcnop 0,4", stmt_kind::kCnop, true,
     [](const StatementExtra& e) { return e.value2 != nullptr; }},
    {"\txdef one,two", stmt_kind::kXdef, true,
     [](const StatementExtra& e) { return e.names.size() == 2; }},
    {"\trept 3\n\tnop\n\tendr", stmt_kind::kRept, true,
     [](const StatementExtra& e) { return e.body.size() == 1; }},
    {"mac\tmacro\n\tnop\n\tnop\n\tendm", stmt_kind::kMacroDef, true,
     [](const StatementExtra& e) { return e.macro_name == "mac" && e.body.size() == 2; }},
    {"\tifeq 0\n\tnop\n\telse\n\tnop\n\tnop\n\tendc", stmt_kind::kConditional, true,
     [](const StatementExtra& e) { return e.body.size() == 1 && e.else_body.size() == 2; }},
};

TEST(StatementExtra, ParsedLinesCarryARecordOnlyForTheRarerKinds) {
  for_each_parsed(kLines, [](const AsmStatement& s, const auto& c) { expect_shape(s, c); });
}

// A data line holds its plain numbers, and the negated ones its width's
// signed range takes, as the bytes they emit, and keeps the other items as
// expressions, each placed after the numbers before it.
struct DataCase {
  const char* line;
  std::uint32_t width;
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint32_t> kept_after;  // numbers_before of each kept item
};

const DataCase kDataLines[] = {
    {"\tdc.b 1,2,255", 1, {1, 2, 255}, {}},
    {"\tdc.w 1,$1234", 2, {0, 1, 0x12, 0x34}, {}},
    {"\tdc.l 7,lab,8", 4, {0, 0, 0, 7, 0, 0, 0, 8}, {1}},
    {"\tdc.b 256,-1,3", 1, {0xFF, 3}, {0}},
    {"\tdc.b -128,-129,-0", 1, {0x80, 0}, {1}},
    {"\tdc.w -32768,-32769,-x", 2, {0x80, 0}, {1, 1}},
    {"\tdc.l -2147483648,-(1),--1", 4, {0x80, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, {2}},
    {"\tdc.w $10000,2*3", 2, {}, {0, 0}},
    {"\tdc.b \"ab\",0", 1, {'a', 'b', 0}, {}},
    {"\tdc.w \"a\",x+1", 2, {0, 'a'}, {1}},
    {"\tdc.s 1,2", 0, {}, {0, 0}},
    {"\tdc.l 4 ; comment", 4, {0, 0, 0, 4}, {}},
    // The most bytes a list holds in itself, and one past them.
    {"\tdc.l 1,2,3,4", 4, {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4}, {}},
    {"\tdc.b 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,x,17", 1,
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}, {16}},
    // Past the bytes a list holds in itself.
    {"\tdc.l 1,2,3,4,5,x,6", 4, {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5,
                              0, 0, 0, 6}, {5}},
    {"\tdc.b \"abcdefghijklmnopqrstuvwxyz\",0", 1,
     {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n',
      'o', 'p', 'q', 'r', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z', 0}, {}},
};

TEST(StatementExtra, DataLinesHoldTheirNumbersAsBytes) {
  for (bool direct : {false, true}) {
    for (const DataCase& c : kDataLines) {
      SCOPED_TRACE(testing::Message() << c.line << (direct ? " (direct)" : " (general)"));
      Parsed p = parse(std::string(c.line) + "\n", direct);
      EXPECT_EQ(p.errors, 0u);
      ASSERT_FALSE(p.statements.empty());
      // A statement moved twice (its list's bytes, in place or not, go
      // along) reads as the parsed one.
      AsmStatement moved = std::move(p.statements[0]);
      AsmStatement again;
      again = std::move(moved);
      EXPECT_EQ(int(again.kind), int(stmt_kind::kDataConstants));
      EXPECT_FALSE(again.has_extra());
      const DataList& d = again.data();
      EXPECT_EQ(d.width(), c.width);
      EXPECT_EQ(std::vector<std::uint8_t>(d.bytes().begin(), d.bytes().end()), c.bytes);
      std::vector<std::uint32_t> after;
      for (const DataList::Kept& k : d.kept()) after.push_back(k.numbers_before);
      EXPECT_EQ(after, c.kept_after);
      EXPECT_EQ(d.size(), d.numbers() + c.kept_after.size());
      EXPECT_TRUE(moved.data().empty());
    }
  }
}

const ShapeCase<OperandExtra> kOperands[] = {
    {"\tmove.l d0,d1", operand_kind::kDataReg, false},
    {"\tlea 8(a0),a1", operand_kind::kAddrDisp, false},
    {"\tmove.w 4(a1,d2.w),d3", operand_kind::kAddrIdx, true,
     [](const OperandExtra& e) {
       return e.index.kind == 0 && e.index.reg == 2 && e.index.size == 1 && !e.indirect;
     }},
    {"\taddi.w #3,d2", operand_kind::kImmediate, false},
    {"\tmove.l label,d2", operand_kind::kAbs, false},
    {"\tmovec vbr,d0", operand_kind::kCtrlReg, true,
     [](const OperandExtra& e) { return e.name == "vbr" && !e.indirect; }},
    {"\tmove.l ([4,a0],d1.w,8),d2", operand_kind::kMemIndirectPost, true,
     [](const OperandExtra& e) { return e.indirect && e.indirect->base_disp; }},
    {"\tfmove.x #{1,2,3},fp0", operand_kind::kFpuRaw, true,
     [](const OperandExtra& e) { return e.words[0] == 1 && e.words[1] == 2 && e.words[2] == 3; }},
};

TEST(StatementExtra, OperandsCarryARecordOnlyForTheRarerForms) {
  for_each_parsed(kOperands, [](const AsmStatement& s, const auto& c) {
    ASSERT_FALSE(s.operands.empty());
    expect_shape(s.operands[0], c);
    // The copy the passes make of an operand keeps the same shape.
    expect_shape(ast::clone_operand(s.operands[0]), c);
  });
}

// Two trees with the same nodes, member for member.
void expect_same_tree(const AsmExpr* a, const AsmExpr* b) {
  std::vector<std::pair<const AsmExpr*, const AsmExpr*>> pending{{a, b}};
  while (!pending.empty()) {
    auto [x, y] = pending.back();
    pending.pop_back();
    ASSERT_EQ(x == nullptr, y == nullptr);
    if (!x) continue;
    EXPECT_EQ(int(x->kind), int(y->kind));
    EXPECT_EQ(x->op, y->op);
    EXPECT_EQ(int(x->func), int(y->func));
    EXPECT_EQ(x->forward, y->forward);
    EXPECT_EQ(x->start, y->start);
    EXPECT_EQ(x->end, y->end);
    EXPECT_EQ(x->number, y->number);
    EXPECT_EQ(x->int_value, y->int_value);
    EXPECT_EQ(x->name, y->name);
    EXPECT_EQ(x->has_extra(), y->has_extra());
    pending.emplace_back(x->left.get(), y->left.get());
    pending.emplace_back(x->right.get(), y->right.get());
  }
}

// A parse that holds small numbers and lone names in the operands reads
// back, through every way an operand gives its expression, the very trees
// of a parse that boxes them: numbers as written and negated, names plain
// and local, at the edges of what a held word takes, and the expressions
// it never takes.
struct HeldCase {
  std::string line;
  bool held;  // the first operand's expression is held
  // A name is held by the reader of the plain operand forms only: the
  // general reader boxes it.
  bool plain_only = false;
};

const HeldCase kHeldLines[] = {
    {"\tlea 8(a0),a1", true},
    {"\tmove.l -4(a6),d0", true},
    {"\tmove.w 4(a1,d2.w),d3", true},
    {"\tmove.w (a1,d2.w),d3", true},
    {"\tmove.l #8191,d0", true},
    {"\tmove.l #8192,d0", false},
    {"\tmove.l #-8191,d0", true},
    {"\tmove.l #-8192,d0", false},
    {"\tmove.l #$1f,d0", true},
    {"\tmove.l #x,d0", true, true},
    {"\tmove.l #" + std::string(30, ' ') + "x,d0", true, true},
    {"\tmove.l #" + std::string(31, ' ') + "x,d0", false},
    {"\tjsr far_away", true, true},
    {"\tbra .loop", true, true},
    {"\tbra 1$", false},
    {"\tlea table(pc),a0", true, true},
    {"\tmove.l field(a6),d0", true, true},
    {"\tmove.w field(a1,d2.w),d0", true, true},
    {"\tmove.l count,d0", true, true},
    {"\tmove.l count.l,d0", false},
    {"\tmove.l count.w,d0", false},
    {"\tmove.l .count.w,d0", true, true},
    {"\tjsr " + std::string(127, 'n'), true, true},
    {"\tjsr " + std::string(128, 'n'), false},
    {"\tmove.l count+4,d0", false},
    {"\tmove.l #1+2,d0", false},
    {"\tmove.l #--1,d0", false},
    {"\tmove.l x-4(a6),d0", false},
    {"\tmove.l #" + std::string(250, '0') + "7,d0", true},
    {"\tmove.l #" + std::string(260, '0') + "7,d0", false},
};

TEST(StatementExtra, HeldNumbersReadAsTheTreesTheyStandFor) {
  for (bool direct : {false, true}) {
    for (const HeldCase& c : kHeldLines) {
      SCOPED_TRACE(testing::Message() << c.line.substr(0, 40) << (direct ? " (direct)" : " (general)"));
      Parsed boxed = parse(c.line + "\n", direct);
      Parsed held = parse(c.line + "\n", direct, true);
      EXPECT_EQ(boxed.errors, 0u);
      EXPECT_EQ(held.errors, 0u);
      ASSERT_EQ(boxed.statements.size(), 1u);
      ASSERT_EQ(held.statements.size(), 1u);
      const StatementOperands& a = boxed.statements[0].operands;
      StatementOperands& b = held.statements[0].operands;
      ASSERT_EQ(a.size(), b.size());
      ASSERT_TRUE(b[0].has_address());
      EXPECT_EQ(b[0].boxed_address() == nullptr, c.held && (direct || !c.plain_only));
      for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(int(a[i].kind), int(b[i].kind));
        EXPECT_EQ(a[i].has_address(), b[i].has_address());
        const OperandExprRef x = a[i].address();
        const OperandExprRef y = b[i].address();
        expect_same_tree(x.get(), y.get());
        // The number read without the tree is the one the tree gives.
        const std::optional<std::int64_t> literal =
            x ? expr::literal_value(*x) : std::optional<std::int64_t>();
        EXPECT_EQ(b[i].literal_address(), literal);
        // So is the name read without the tree.
        const std::optional<AsmOperand::Name> name = b[i].address_name();
        const bool lone_name =
            x && (x->kind == ExprKind::Symbol || x->kind == ExprKind::LocalSymbol);
        ASSERT_EQ(name.has_value(), lone_name);
        if (lone_name) {
          EXPECT_EQ(name->text, x->name);
          EXPECT_EQ(name->local, x->kind == ExprKind::LocalSymbol);
        }
        // An operand that starts elsewhere takes a held name while the
        // name's place is within its reach, and reads the same tree.
        if (name && !b[i].boxed_address()) {
          AsmOperand before;
          before.start = b[i].start - 1;
          const bool reach = x->start - before.start <= OperandAddress::kNameOffsetMax;
          ASSERT_EQ(before.hold_address_of(b[i]), reach);
          if (reach) expect_same_tree(x.get(), before.address().get());
          AsmOperand past;
          past.start = x->start + 1;
          EXPECT_FALSE(past.hold_address_of(b[i]));
          EXPECT_FALSE(past.has_address());
        }
        // A second read of the same operand, and a copy of it.
        expect_same_tree(x.get(), b[i].address().get());
        const AsmOperand copy = ast::clone_operand(b[i]);
        EXPECT_EQ(copy.boxed_address() == nullptr, b[i].boxed_address() == nullptr);
        expect_same_tree(x.get(), copy.address().get());
      }
      // Changed in place, the expression is boxed; taken out, it leaves none.
      AsmOperand changed = ast::clone_operand(b[0]);
      expect_same_tree(a[0].address().get(), changed.address_payload());
      EXPECT_NE(changed.boxed_address(), nullptr);
      AsmOperand taken = ast::clone_operand(b[0]);
      const std::unique_ptr<AsmExpr> out = taken.take_address();
      expect_same_tree(a[0].address().get(), out.get());
      EXPECT_FALSE(taken.has_address());
      EXPECT_FALSE(taken.address());
    }
  }
}

// A statement's operand list grows, loses and gains operands in place: each
// keeps its expression and its record through the moves that takes.
TEST(StatementExtra, OperandListsKeepTheirOperandsThroughGrowthAndErasure) {
  Parsed p = parse("\tmove.l ([4,a0],d1.w,8),4(a1,d2.w)\n", false);
  ASSERT_EQ(p.statements.size(), 1u);
  AsmStatement s = std::move(p.statements[0]);
  ASSERT_EQ(s.operands.size(), 2u);
  auto kinds = [](const AsmStatement& st) {
    std::vector<int> out;
    for (const AsmOperand& o : st.operands) out.push_back(o.kind);
    return out;
  };
  auto intact = [](const AsmOperand& o) {
    if (o.kind == operand_kind::kMemIndirectPost)
      return o.extra().indirect && o.extra().indirect->base_disp;
    if (o.kind == operand_kind::kAddrIdx) return o.address() && o.index().reg == 2;
    return o.kind == operand_kind::kDataReg;
  };
  for (int i = 0; i < 5; ++i) {  // past the first room, and the next
    AsmOperand d;
    d.kind = operand_kind::kDataReg;
    d.reg = static_cast<std::uint8_t>(i);
    s.operands.push_back(std::move(d));
  }
  EXPECT_EQ(kinds(s), (std::vector<int>{operand_kind::kMemIndirectPost, operand_kind::kAddrIdx,
                                        0, 0, 0, 0, 0}));
  s.operands.erase(s.operands.begin());
  s.operands.erase(s.operands.begin() + 1);
  AsmStatement t = std::move(s);
  EXPECT_TRUE(s.operands.empty());
  EXPECT_EQ(kinds(t), (std::vector<int>{operand_kind::kAddrIdx, 0, 0, 0, 0}));
  EXPECT_EQ(t.operands.back().reg, 4);
  EXPECT_EQ(t.operands[1].reg, 1);
  for (const AsmOperand& o : t.operands) EXPECT_TRUE(intact(o));
  t.operands.resize(1);
  EXPECT_EQ(kinds(t), (std::vector<int>{operand_kind::kAddrIdx}));
  EXPECT_TRUE(intact(t.operands.front()));
  const std::span<const AsmOperand> view = t.operands;
  EXPECT_EQ(view.size(), 1u);
  EXPECT_EQ(view.data(), &t.operands[0]);
  t.operands.clear();
  EXPECT_TRUE(t.operands.empty());
  EXPECT_GE(t.operands.capacity(), 1u);
}

// The values of common data lines carry no record of rare members.
const ShapeCase<ExprExtra> kValues[] = {
    {"\tdc.l 5", stmt_kind::kDataConstants, false},
    {"\tdc.l lab+4", stmt_kind::kDataConstants, false},
    {"\tdc.l -(lab-8)", stmt_kind::kDataConstants, false},
    {"\tdc.w 2*(lab-3)", stmt_kind::kDataConstants, false},
};

bool no_extra_anywhere(const AsmExpr& root) {
  std::vector<const AsmExpr*> todo{&root};
  while (!todo.empty()) {
    const AsmExpr* e = todo.back();
    todo.pop_back();
    if (e->has_extra()) return false;
    if (e->left) todo.push_back(e->left.get());
    if (e->right) todo.push_back(e->right.get());
  }
  return true;
}

TEST(StatementExtra, ExpressionNodesCarryARecordOnlyForTheRarerKinds) {
  for_each_parsed(kValues, [](const AsmStatement& s, const auto& c) {
    EXPECT_EQ(int(s.kind), int(c.kind));
    ASSERT_EQ(s.data().size(), 1u);
    for (const DataList::Kept& k : s.data().kept()) {
      EXPECT_TRUE(no_extra_anywhere(k.expr));
      EXPECT_TRUE(no_extra_anywhere(k.expr.clone()));
    }
  });
  EXPECT_FALSE(AsmExpr::builtin(BuiltinFunc::Defined, "x").has_extra());
  // Strings, floats and two-argument builtins keep their members in the
  // record, and a copy of a tree copies them wherever they sit.
  AsmExpr tree = AsmExpr::binary(
      BinaryOp::Add, AsmExpr::string("abc"),
      AsmExpr::binary(BinaryOp::Sub, AsmExpr::floating(2.5),
                      AsmExpr::builtin(BuiltinFunc::Streq, "x", "y")));
  const AsmExpr copy = tree.clone();
  const AsmExpr& original = tree;
  for (const AsmExpr* e : {&original, &copy}) {
    EXPECT_FALSE(e->has_extra());
    EXPECT_EQ(e->left->extra().bytes, "abc");
    EXPECT_EQ(e->right->left->extra().float_value, 2.5);
    EXPECT_EQ(e->right->right->extra().name2, "y");
    EXPECT_EQ(e->right->right->name, "x");
  }
  EXPECT_NE(&copy.left->extra(), &tree.left->extra());
}

// The index of the operand after the mnemonic: a register's carries no
// record; a symbolic one keeps its name, a scale written as an expression
// keeps the expression, and copies of the index (and of the operand)
// keep their own record.
const ShapeCase<IndexExtra> kIndexes[] = {
    {"\tmove.w 4(a1,d2.w),d3", operand_kind::kAddrIdx, false},
    {"\tmove.w 4(a1,a2.l),d3", operand_kind::kAddrIdx, false},
    {"\tmove.w 4(pc,d2.w),d3", operand_kind::kPcIdx, false},
    {"\tmove.w 4(a1,foo),d3", operand_kind::kAddrIdx, true,
     [](const IndexExtra& e) { return e.name == "foo" && !e.scale_expr; }},
    {"\tmove.w 0(a0,d0.w*sc),d3", operand_kind::kAddrIdx, true,
     [](const IndexExtra& e) { return e.name.empty() && e.scale_expr; }},
};

TEST(StatementExtra, IndexesCarryARecordOnlyForTheRarerForms) {
  for_each_parsed(kIndexes, [](const AsmStatement& s, const auto& c) {
    ASSERT_FALSE(s.operands.empty());
    const AsmOperand& op = s.operands[0];
    EXPECT_EQ(int(op.kind), int(c.kind));
    for (const IndexSpec& ix : {op.index(), IndexSpec(op.index()), ast::clone_operand(op).index()}) {
      EXPECT_EQ(ix.extra().name, op.index().extra().name);
      EXPECT_EQ(!ix.extra().scale_expr, !op.index().extra().scale_expr);
      if (c.check) {
        EXPECT_TRUE(c.check(ix.extra()));
      }
    }
    IndexSpec copy = op.index();
    if (c.has_extra) {
      EXPECT_NE(&copy.extra(), &op.index().extra());
    } else {
      EXPECT_EQ(&copy.extra(), &op.index().extra());
    }
  });
}

TEST(StatementExtra, PrePassWalksAddNoRecordToCommonStatements) {
  std::string text;
  for (const auto& c : kLines) text += std::string(c.line) + "\n";
  Parsed p = parse(text, true);
  ASSERT_EQ(p.errors, 0u);
  std::vector<bool> before;
  for (const AsmStatement& s : p.statements) before.push_back(s.has_extra());
  ast::scan_names(p.statements);
  size_opt::apply_size_optimizations(p.statements, 0x73FEF, Dialect::Devpac3, 1);
  ASSERT_EQ(p.statements.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i)
    EXPECT_EQ(p.statements[i].has_extra(), before[i]) << "statement " << i;
}

}  // namespace
}  // namespace asm_core
