// Statement-tree queries of the pre-pass.
//
// An instruction whose only operand names a label standing right after it
// (with only passed-over statements between) is marked, so the size
// optimiser knows its target follows. Nested lists are walked with an
// explicit stack: their depth is the source's to choose. The parser's
// facts of a list spare the walks the top-level statements they cannot
// act on, and the parser takes the target searches' steps itself.
#include "asm-core/ast.hpp"

#include <algorithm>
#include <mutex>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "asm-core/size_opt.hpp"

namespace asm_core {

namespace {

constexpr int kStartShift = OperandAddress::kStartShift;
constexpr int kSpanShift = OperandAddress::kSpanShift;
constexpr int kDigitsShift = OperandAddress::kDigitsShift;
constexpr int kValueShift = OperandAddress::kValueShift;
constexpr std::uint32_t kDigitsMax = OperandAddress::kDigitsMax;
constexpr std::int64_t kHeldMin = OperandAddress::kHeldMin;
constexpr std::int64_t kHeldMax = OperandAddress::kHeldMax;

// A number node with nothing else set, as the parser makes one.
bool bare_number(const AsmExpr& e) {
  return e.kind == ExprKind::Int && e.op == 0 && e.func == BuiltinFunc::Unknown && !e.forward &&
         e.number == 0 && !e.left && !e.right && e.name.data() == nullptr && !e.has_extra() &&
         e.int_value >= kHeldMin && e.int_value <= kHeldMax && e.end >= e.start;
}

bool bare_negation(const AsmExpr& e) {
  return e.kind == ExprKind::Unary && e.op == 0 && e.func == BuiltinFunc::Unknown &&
         !e.forward && e.number == 0 && e.int_value == 0 && e.left && !e.right &&
         e.name.data() == nullptr && !e.has_extra() && e.end >= e.start;
}

// Sets the nodes of a held number: the root alone, or the negation in
// `root` over the number in `digits` (which the root does not own yet).
void fill_held(std::uint64_t bits, AsmExpr& root, AsmExpr& digits) {
  const auto start = static_cast<std::uint32_t>(bits >> kStartShift);
  const std::uint32_t end = start + static_cast<std::uint32_t>((bits >> kSpanShift) & 0xFF);
  const std::int64_t value = static_cast<std::int64_t>(bits) >> kValueShift;
  AsmExpr& number = (bits & 2) ? digits : root;
  number.kind = ExprKind::Int;
  number.int_value = value;
  number.start = (bits & 2) ? start + static_cast<std::uint32_t>((bits >> kDigitsShift) & kDigitsMax)
                            : start;
  number.end = end;
  if (bits & 2) {
    root.kind = ExprKind::Unary;
    root.start = start;
    root.end = end;
  }
}

// Sets the one node of a held name in an operand starting at `base`.
void fill_name(std::uint64_t bits, std::uint32_t base, AsmExpr& node) {
  node.kind = (bits & 2) ? ExprKind::LocalSymbol : ExprKind::Symbol;
  node.name = OperandAddress::held_name(bits);
  node.start = base + static_cast<std::uint32_t>((bits >> OperandAddress::kNameOffsetShift) &
                                                 OperandAddress::kNameOffsetMax);
  node.end = node.start + static_cast<std::uint32_t>((bits >> OperandAddress::kNameLeadShift) & 1) +
             static_cast<std::uint32_t>(node.name.size());
}

}  // namespace

std::uint64_t OperandAddress::hold(const AsmExpr& e) noexcept {
  if (bare_negation(e)) {
    const AsmExpr& number = *e.left;
    if (!bare_number(number) || number.end != e.end) return 0;
    return hold_negated_number(number.int_value, e.start, number.start, e.end);
  }
  if (!bare_number(e)) return 0;
  return hold_number(e.int_value, e.start, e.end);
}

AsmExpr* OperandAddress::build(std::uint64_t bits, std::uint32_t base, void* outer, void* inner) {
  AsmExpr* root = ::new (outer) AsmExpr();
  if (holds_name(bits)) {
    fill_name(bits, base, *root);
    return root;
  }
  if ((bits & 2) == 0) {
    fill_held(bits, *root, *root);
    return root;
  }
  AsmExpr* digits = ::new (inner) AsmExpr();
  fill_held(bits, *root, *digits);
  root->left.reset(digits);
  return root;
}

void OperandAddress::set_holding(AsmExpr&& e) {
  if (const std::uint64_t b = hold(e)) {
    reset();
    bits_ = b;
    return;
  }
  set(std::make_unique<AsmExpr>(std::move(e)));
}

std::unique_ptr<AsmExpr> OperandAddress::take(std::uint32_t base) {
  const std::uint64_t b = std::exchange(bits_, 0);
  if ((b & 1) == 0) return std::unique_ptr<AsmExpr>(reinterpret_cast<AsmExpr*>(static_cast<std::uintptr_t>(b)));
  auto root = std::make_unique<AsmExpr>();
  if (holds_name(b)) {
    fill_name(b, base, *root);
    return root;
  }
  auto digits = std::make_unique<AsmExpr>();
  fill_held(b, *root, *digits);
  if (b & 2) root->left = std::move(digits);
  return root;
}

AsmExpr* OperandAddress::payload(std::uint32_t base) {
  if (held()) set(take(base));
  return reinterpret_cast<AsmExpr*>(static_cast<std::uintptr_t>(bits_));
}

namespace small_room {

#if defined(__SANITIZE_ADDRESS__)
#define KZ_SMALL_ROOM_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KZ_SMALL_ROOM_SANITIZED 1
#endif
#endif

#ifdef KZ_SMALL_ROOM_SANITIZED
// Under AddressSanitizer every record comes from the allocator and goes
// straight back, so that a use after free is still caught.
void* take(std::size_t bytes) {
  return ::operator new(bytes);
}
void give(void* p, std::size_t bytes) noexcept {
  ::operator delete(p, bytes);
}
#else
namespace {

// Records are cut from blocks that last as long as the process, by sizes
// in steps of eight bytes, and a freed one waits on its thread's list of
// its size for the thread's next record of that size: the allocator's own
// bookkeeping costs more than the records' use. A thread that ends joins
// its lists to the shared room's, which serve the threads' next records
// when their own lists run dry, and also the records taken and given
// after a thread's lists closed (by later thread-exit destructors).
// Larger records go to the allocator.
constexpr std::size_t kStep = 8;
constexpr std::size_t kLargest = 128;
constexpr std::size_t kClasses = kLargest / kStep + 1;
constexpr std::size_t kBlockBytes = std::size_t{64} << 10;

struct FreeRecord {
  FreeRecord* next;
};

struct Run {
  char* next = nullptr;
  char* limit = nullptr;
};

struct Lists {
  FreeRecord* head[kClasses] = {};
};

struct Shared {
  std::mutex lock;
  // The lists of threads that ended, and the records given after their
  // thread's lists closed.
  Lists spare;
  Run run;
  std::vector<void*> blocks;
};

// Never destroyed: records may be given back by any destructor at exit.
Shared& shared() {
  static Shared* room = new Shared;
  return *room;
}

void* cut(Run& run, std::size_t bytes, std::vector<void*>& blocks) {
  if (static_cast<std::size_t>(run.limit - run.next) < bytes) {
    char* b = static_cast<char*>(::operator new(kBlockBytes));
    blocks.push_back(b);
    run = {b, b + kBlockBytes};
  }
  void* p = run.next;
  run.next += bytes;
  return p;
}

void* pop(FreeRecord*& head) {
  FreeRecord* r = head;
  if (r) head = r->next;
  return r;
}

struct ThreadRoom {
  Lists lists;
  Run run;
  ~ThreadRoom();
};

// Set once the thread's room is gone: later records of the thread go
// through the shared room.
thread_local bool room_closed = false;
thread_local ThreadRoom thread_room;

ThreadRoom::~ThreadRoom() {
  room_closed = true;
  Shared& s = shared();
  std::lock_guard<std::mutex> g(s.lock);
  for (std::size_t c = 0; c < kClasses; ++c) {
    FreeRecord* head = std::exchange(lists.head[c], nullptr);
    if (!head) continue;
    FreeRecord* tail = head;
    while (tail->next) tail = tail->next;
    tail->next = s.spare.head[c];
    s.spare.head[c] = head;
  }
}

// A record of class `c` when the thread's list of it is empty: the shared
// room's list of that class taken whole, else a cut from the thread's own
// run.
void* refill(ThreadRoom& t, std::size_t c, std::size_t bytes) {
  Shared& s = shared();
  std::lock_guard<std::mutex> g(s.lock);
  if (s.spare.head[c]) {
    t.lists.head[c] = std::exchange(s.spare.head[c], nullptr);
    return pop(t.lists.head[c]);
  }
  return cut(t.run, bytes, s.blocks);
}

}  // namespace

void* take(std::size_t bytes) {
  if (bytes > kLargest || bytes % kStep != 0) return ::operator new(bytes);
  const std::size_t c = bytes / kStep;
  if (room_closed) {
    Shared& s = shared();
    std::lock_guard<std::mutex> g(s.lock);
    if (void* p = pop(s.spare.head[c])) return p;
    return cut(s.run, bytes, s.blocks);
  }
  ThreadRoom& t = thread_room;
  if (void* p = pop(t.lists.head[c])) return p;
  if (static_cast<std::size_t>(t.run.limit - t.run.next) >= bytes) {
    void* p = t.run.next;
    t.run.next += bytes;
    return p;
  }
  return refill(t, c, bytes);
}

void give(void* p, std::size_t bytes) noexcept {
  if (!p) return;
  if (bytes > kLargest || bytes % kStep != 0) {
    ::operator delete(p, bytes);
    return;
  }
  auto* r = static_cast<FreeRecord*>(p);
  FreeRecord** head;
  std::unique_lock<std::mutex> g;
  if (room_closed) {
    Shared& s = shared();
    g = std::unique_lock<std::mutex>(s.lock);
    head = &s.spare.head[bytes / kStep];
  } else {
    head = &thread_room.lists.head[bytes / kStep];
  }
  r->next = *head;
  *head = r;
}
#endif

}  // namespace small_room

void AsmStatement::hold(bool data) {
  if (!slot_) {
    slot_ = new StatementSlot(data);
    slot_holds_data_ = data;
    return;
  }
  if (slot_holds_data_ == data) return;
  slot_->end(slot_holds_data_);
  if (data)
    new (&slot_->data) DataList();
  else
    new (&slot_->directive) StatementDirective();
  slot_holds_data_ = data;
}

void AsmStatement::end_slot() {
  slot_->end(slot_holds_data_);
  delete slot_;
  slot_ = nullptr;
}

}  // namespace asm_core

namespace asm_core::ast {
namespace {

bool is_block(std::uint8_t k) {
  return k >= stmt_kind::kRept && k <= stmt_kind::kConditional;
}

bool ends_search(std::uint8_t k) {
  return k <= 6 || (k >= 15 && k <= 21) || k == 40 || (k >= 46 && k <= 51) || k == 53 || k == 63 ||
         k == 66 || k == 69 || k == 70 || k == 71;
}

bool labels_ignored(std::uint8_t k) {
  return (k >= 10 && k <= 13) || (k >= 37 && k <= 39);
}

// Label kind as the walk reads it: 0 a global label, 1 a local one, 2 none.
std::uint8_t label_kind(const LabelField& l) {
  if (!l.present()) return 2;
  return l.is_local ? 1 : 0;
}

// Whether the statement is an instruction of one absolute operand: the
// test every statement takes before its target's name is read.
bool one_address(const AsmStatement& s) {
  if (s.kind != stmt_kind::kInstruction || s.operands.size() != 1) return false;
  const std::uint8_t k = s.operands[0].kind;
  return k == kOperandAbsShort || k == kOperandAbsLong;
}

// The name an instruction of one absolute operand targets, when the
// operand is a name alone.
std::optional<AsmOperand::Name> single_target(const AsmStatement& s) {
  if (!one_address(s)) return std::nullopt;
  return s.operands[0].address_name();
}

bool has_nested(const AsmStatement& s) {
  return !s.extra().body.empty() || !s.extra().else_body.empty();
}

// The kinds some walk before the passes acts on whatever they hold: EQUR,
// OPSYN, macro definitions, the blocks and OPT.
constexpr std::uint64_t kind_bit(std::uint8_t k) {
  return std::uint64_t{1} << k;
}
constexpr std::uint64_t kWalkedKinds =
    kind_bit(stmt_kind::kEqur) | kind_bit(stmt_kind::kOpsyn) | kind_bit(stmt_kind::kMacroDef) |
    kind_bit(stmt_kind::kRept) | kind_bit(stmt_kind::kRepeatUntil) | kind_bit(stmt_kind::kWhile) |
    kind_bit(stmt_kind::kIrp) | kind_bit(stmt_kind::kIrpc) | kind_bit(stmt_kind::kConditional) |
    kind_bit(stmt_kind::kOpt);

bool walked_kind(std::uint8_t k) {
  return k < 64 && ((kWalkedKinds >> k) & 1) != 0;
}

template <class F>
bool any_in_tree(const AsmStatement& root, F&& pred) {
  // Most statements hold no nested list: they are answered without a stack.
  if (!has_nested(root)) return pred(root);
  std::vector<const AsmStatement*> stack{&root};
  while (!stack.empty()) {
    const AsmStatement* s = stack.back();
    stack.pop_back();
    if (pred(*s)) return true;
    if (s->kind == stmt_kind::kMacroDef || is_block(s->kind)) {
      for (const auto& c : s->extra().body) stack.push_back(&c);
      for (const auto& c : s->extra().else_body) stack.push_back(&c);
    }
  }
  return false;
}

// What the statement `t` after a target naming `n` (a local name when
// `local` is set) tells its search: go on, mark the target, end without
// marking, or (with `set` null) nothing before the macro names are known.
enum class SearchStep : std::uint8_t { Next, Mark, End, NeedsMacroNames };

SearchStep search_step(const AsmStatement& t, std::string_view n, bool local, const NameSet* set) {
  // Only a labels-only line of a local label asks for the macro names.
  const auto macro_label = [&]() -> std::optional<SearchStep> {
    if (!set) return SearchStep::NeedsMacroNames;
    if (!set->empty() && set->contains(std::string(t.label.name))) return SearchStep::End;
    return std::nullopt;
  };
  bool mark = false;
  bool stop = false;
  if (!labels_ignored(t.kind)) {
    const std::uint8_t lk = label_kind(t.label);
    if (t.kind == stmt_kind::kLabelsOnly && lk == 1) {
      if (const auto step = macro_label()) return *step;
    }
    if (!local) {
      if (lk == 0 && t.label.name == n) mark = true;
      for (const auto& x : t.extra().extra_labels) {
        if (!x.is_local && x.name == n) mark = true;
      }
    } else {
      if (lk == 1 && t.label.name == n) mark = true;
      if (lk == 0) stop = true;
      for (const auto& x : t.extra().extra_labels) {
        if (x.is_local && x.name == n) mark = true;
      }
    }
  }
  if (mark) return SearchStep::Mark;
  if (stop || ends_search(t.kind)) return SearchStep::End;
  return SearchStep::Next;
}

// Marks the statement at `i` of `list` when it targets a label that
// follows, or queues its nested lists on `nested`.
void mark_at(std::vector<AsmStatement>& list, std::size_t i, const NameSet& set,
             std::vector<std::vector<AsmStatement>*>& nested) {
  AsmStatement& s = list[i];
  if (s.kind == stmt_kind::kMacroDef || is_block(s.kind)) {
    nested.push_back(&s.payload().body);
    nested.push_back(&s.payload().else_body);
    return;
  }
  const std::optional<AsmOperand::Name> target = single_target(s);
  if (!target) return;
  for (std::size_t j = i + 1; j < list.size(); ++j) {
    const SearchStep step = search_step(list[j], target->text, target->local, &set);
    if (step == SearchStep::Mark) s.target_follows = true;
    if (step != SearchStep::Next) break;
  }
}

// Marks the targets of one list and queues its nested lists on `nested`.
// With facts that describe the list, the parser's searches stand for the
// walk: their marks are set, the searches it left open run, and only the
// statements a walk acts on are read.
void mark_in_list(std::vector<AsmStatement>& list, const NameSet& set, const ListFacts* facts,
                  std::vector<std::vector<AsmStatement>*>& nested) {
  if (facts && facts->describes(list)) {
    for (const std::uint32_t i : facts->marked) list[i].target_follows = true;
    for (const std::uint32_t i : facts->unsettled) mark_at(list, i, set, nested);
    for (const std::uint32_t i : facts->visits) mark_at(list, i, set, nested);
    return;
  }
  for (std::size_t i = 0; i < list.size(); ++i) mark_at(list, i, set, nested);
}

}  // namespace

void note_statement(ListFacts& facts, const AsmStatement& s, std::size_t index) {
  // Facts with a statement missing describe no list.
  facts.known = facts.statements == index && (index == 0 || facts.known);
  facts.statements = index + 1;
  facts.labels += label_count(s);
  // The open searches for the labels earlier targets name take a step.
  std::size_t open = 0;
  for (const ListFacts::Search& search : facts.searches) {
    switch (search_step(s, search.name, search.local, nullptr)) {
      case SearchStep::Next:
        facts.searches[open++] = search;
        break;
      case SearchStep::Mark:
        facts.marked.push_back(search.target);
        break;
      case SearchStep::End:
        break;
      case SearchStep::NeedsMacroNames:
        facts.unsettled.push_back(search.target);
        break;
    }
  }
  facts.searches.resize(open);
  const auto at = static_cast<std::uint32_t>(index);
  if (one_address(s)) {
    if (const std::optional<AsmOperand::Name> target = s.operands[0].address_name()) {
      ++facts.targets;
      facts.searches.push_back({at, target->text, target->local});
    }
  }
  const std::uint8_t k = s.kind;
  if (walked_kind(k) || has_nested(s) || (k == stmt_kind::kInstruction && size_opt::may_rewrite(s)))
    facts.visits.push_back(at);
}

bool contains_opsyn(const AsmStatement& s) {
  return any_in_tree(s, [](const AsmStatement& x) { return x.kind == stmt_kind::kOpsyn; });
}

bool list_contains_opsyn(const std::vector<AsmStatement>& list, const ListFacts* facts) {
  // Only macro and block statements have nested lists to search.
  return any_acted_on(list, facts, [](const AsmStatement& s) {
    if (s.kind == stmt_kind::kOpsyn) return true;
    return (s.kind == stmt_kind::kMacroDef || is_block(s.kind)) && contains_opsyn(s);
  });
}

bool contains_definitions_or_pc_symbol(const AsmStatement& root) {
  if (!has_nested(root)) {
    const std::uint8_t k = root.kind;
    return k == 38 || k == 39 || k == 40 || k == 54 || (!is_block(k) && single_target(root).has_value());
  }
  std::vector<const AsmStatement*> stack{&root};
  while (!stack.empty()) {
    const AsmStatement* s = stack.back();
    stack.pop_back();
    const std::uint8_t k = s->kind;
    if (k == 38 || k == 39 || k == 40 || k == 54) return true;
    if (is_block(k)) {
      for (const auto& c : s->extra().body) stack.push_back(&c);
      for (const auto& c : s->extra().else_body) stack.push_back(&c);
      continue;
    }
    if (single_target(*s)) return true;
  }
  return false;
}

bool list_contains_definitions_or_pc_symbol(const std::vector<AsmStatement>& list) {
  for (const auto& s : list) {
    if (contains_definitions_or_pc_symbol(s)) return true;
  }
  return false;
}

void collect_macro_names(const std::vector<AsmStatement>& list, NameSet& set,
                         const ListFacts* facts) {
  std::vector<const std::vector<AsmStatement>*> stack;
  auto visit = [&](const AsmStatement& s) {
    if (s.kind == stmt_kind::kMacroDef) {
      if (!s.extra().macro_name.empty()) set.insert(std::string(s.extra().macro_name));
      if (s.label.present()) set.insert(std::string(s.label.name));
      stack.push_back(&s.extra().body);
    } else if (is_block(s.kind)) {
      stack.push_back(&s.extra().body);
      stack.push_back(&s.extra().else_body);
    }
    return false;
  };
  any_acted_on(list, facts, visit);
  while (!stack.empty()) {
    const auto* l = stack.back();
    stack.pop_back();
    for (const auto& s : *l) visit(s);
  }
}

void mark_following_label_targets(std::vector<AsmStatement>& list, const NameSet& set,
                                  const ListFacts* facts) {
  std::vector<std::vector<AsmStatement>*> stack;
  mark_in_list(list, set, facts, stack);
  while (!stack.empty()) {
    auto* l = stack.back();
    stack.pop_back();
    mark_in_list(*l, set, nullptr, stack);
  }
}

void scan_names(std::vector<AsmStatement>& list, const ListFacts* facts) {
  NameSet set;
  collect_macro_names(list, set, facts);
  mark_following_label_targets(list, set, facts);
}

AsmOperand remove_operand(std::vector<AsmOperand>& operands, std::size_t index) {
  AsmOperand out = std::move(operands.at(index));
  operands.erase(operands.begin() + static_cast<std::ptrdiff_t>(index));
  return out;
}

std::vector<AsmOperand> operands_into_vec(std::vector<AsmOperand> operands) {
  return operands;
}

namespace {

// Above this a list's storage is given back to the allocator, not kept.
constexpr std::size_t kKeptStatementBytes = std::size_t{128} << 20;

std::vector<AsmStatement>& spare_statements() {
  thread_local std::vector<AsmStatement> spare;
  return spare;
}

// Emptied operand lists of recycled statements, at most this many: enough
// for the next unit of a compiled C file, while the list that holds them,
// made when a whole unit's statements are still alive, stays small beside
// a large unit's peak.
constexpr std::size_t kKeptOperandLists = std::size_t{1} << 14;

std::vector<StatementOperands>& spare_operand_lists() {
  thread_local std::vector<StatementOperands> spare;
  return spare;
}

}  // namespace

std::vector<AsmStatement> take_statement_buffer(std::size_t count) {
  std::vector<AsmStatement> out;
  std::vector<AsmStatement>& spare = spare_statements();
  if (spare.capacity() >= count) {
    out = std::move(spare);
    spare = std::vector<AsmStatement>();
  }
  out.reserve(count);
  return out;
}

void recycle_statements(std::vector<AsmStatement> list) {
  std::vector<StatementOperands>& lists = spare_operand_lists();
  lists.reserve(std::min(kKeptOperandLists, lists.size() + list.size()));
  for (AsmStatement& s : list) {
    if (lists.size() >= kKeptOperandLists) break;
    if (s.operands.capacity() == 0) continue;
    s.operands.clear();
    lists.push_back(std::move(s.operands));
  }
  list.clear();
  std::vector<AsmStatement>& spare = spare_statements();
  if (list.capacity() <= spare.capacity() ||
      list.capacity() * sizeof(AsmStatement) > kKeptStatementBytes)
    return;
  spare = std::move(list);
}

void keep_statements_to_exit(std::vector<AsmStatement> list) {
  static std::mutex guard;
  // Never destroyed: nothing reads the statements again.
  static auto* const kept = new std::vector<AsmStatement>();
  std::vector<AsmStatement> previous;
  {
    const std::lock_guard<std::mutex> lock(guard);
    previous = std::exchange(*kept, std::move(list));
  }
  if (previous.capacity() != 0) recycle_statements(std::move(previous));
}

StatementOperands take_operand_buffer() {
  std::vector<StatementOperands>& lists = spare_operand_lists();
  if (lists.empty()) return {};
  StatementOperands out = std::move(lists.back());
  lists.pop_back();
  return out;
}

bool add_to_register_mask(std::uint16_t& mask, const AsmOperand& o) {
  switch (o.kind) {
    case operand_kind::kDataReg:
      mask |= static_cast<std::uint16_t>(1u << (o.reg & 7));
      return true;
    case operand_kind::kAddrReg:
      mask |= static_cast<std::uint16_t>(1u << (8 + (o.reg & 7)));
      return true;
    case operand_kind::kSp:
      mask |= 0x8000;
      return true;
    case operand_kind::kRegList:
      mask |= o.mask;
      return true;
    default:
      return false;
  }
}

}  // namespace asm_core::ast
