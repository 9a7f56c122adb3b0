// The directive executor: the evaluation context of directive operands,
// the dispatch of a statement by its kind to the directive families, and
// the small shared operations (constant operands, traces, definition
// records, the table of kinds and directive words).
//
// Every handler runs in both passes of a round. The probe pass only has to
// decide the same things the layout pass will decide, so reports about
// values the layout settles are made with the layout flag set only:
// forward references stay silent in the probe pass.
#include <fmt/format.h>

#include <array>
#include <cstring>

#include "asm-core/directives.hpp"
#include "asm-core/source.hpp"
#include "directive_families.hpp"

namespace asm_core {
namespace {

using namespace std::string_view_literals;

// Owns the word list of one kind. The table handed out to callers holds only spans into these
// vectors, so rows must live as long as that table and must not be changed once it is built.
struct KindRow {
  std::string_view name;
  std::vector<std::string_view> words;
};

// Row i describes the StatementKind whose numeric value is i, so a new kind needs its row at the
// same position as its enumerator, or later kinds report the wrong name and words. An empty word
// list means that no fixed word is recorded for the kind. Words need not be unique: LOCAL stands
// under both GasLocal and Local, so a word alone does not settle the kind.
const std::array<StatementKindInfo, kStatementKindCount>& kind_table() {
  static const std::array<KindRow, kStatementKindCount> rows = {{
      {"SectionKeyword",
       {"TEXT", "CODE", "CSEG", "DATA", "DSEG", "BSS", "PRVI", "SHRI", "PRVD", "SHRD", "BSSI",
        "BSSD"}},
      {"Section", {"SECTION", "CSECT"}},
      {"DataConstants", {"DC", "DB", "DW", "DL", "DR", "BYTE", "WORD", "LONG", "SHORT", "INT"}},
      {"Init", {}},
      {"DefineStorage", {"DS", "BLKB", "BLKW", "BLKL"}},
      {"DefineConstantBlock", {"DCB", "DX"}},
      {"Comline", {"COMLINE"}},
      {"Offset", {"OFFSET"}},
      {"RsReset", {"RSRESET", "RSUNION", "RSSTRUCT", "CLRSO", "CLRFO"}},
      {"RsSet", {"RSSET", "SETSO", "SETFO"}},
      {"RsField", {"RS", "SO", "FO"}},
      {"Equate", {"EQU", "REG"}},
      {"Set", {"SET", "="}},
      {"Setstr", {"SETSTR"}},
      {"Comment", {"COMMENT"}},
      {"Even", {"EVEN", "EVEN.W"}},
      {"Odd", {"ODD"}},
      {"Align", {"ALIGN"}},
      {"Balign", {"BALIGN", "PHRASE", "DPHRASE", "QPHRASE", "EVEN.L", "EVEN.Q"}},
      {"P2align", {"P2ALIGN"}},
      {"Cnop", {"CNOP"}},
      {"Rorg", {"RORG"}},
      {"RsEven", {"RSEVEN"}},
      {"PushSection", {"PUSHSECTION"}},
      {"PopSection", {"POPSECTION"}},
      {"AltMacro", {"ALTMACRO", "NOALTMACRO"}},
      {"Xdef", {"XDEF", "GLOBL", "GLOBAL", "EXPORT", "PUBLIC"}},
      {"Xref", {"XREF", "EXTERN", "EXTRN", "IMPORT"}},
      {"Weak", {"WEAK"}},
      {"SymbolType", {"TYPE"}},
      {"SymbolSize", {"SIZE"}},
      {"Hidden", {"HIDDEN"}},
      {"GasLocal", {"LOCAL"}},
      {"Loc", {"LOC"}},
      {"FileDirective", {"FILE"}},
      {"Include", {"INCLUDE"}},
      {"ListingFile", {"LS", "LST"}},
      {"Equr", {"EQUR"}},
      {"Opsyn", {"OPSYN"}},
      {"MacroDef", {"MACRO"}},
      {"MacroCall", {}},
      {"Local", {"LOCAL"}},
      {"Undefmac", {"UNDEFMAC"}},
      {"ColonName", {}},
      {"Goto", {"GOTO"}},
      {"Prgflags", {"PRGFLAGS"}},
      {"Rept", {"REPT"}},
      {"RepeatUntil", {"REPEAT"}},
      {"While", {"WHILE"}},
      {"Irp", {"IRP"}},
      {"Irpc", {"IRPC"}},
      {"Conditional",
       {"IF", "IFEQ", "IFNE", "IFGT", "IFGE", "IFLT", "IFLE", "IFD", "IFND", "IFDEF", "IFNDEF",
        "IFC", "IFNC", "IFB", "IFNB", "IFMACROD", "IFMACROND"}},
      {"End", {"END"}},
      {"Org", {"ORG"}},
      {"Opt", {"OPT"}},
      {"Cpu",
       {"CPU", "ARCH", "MACHINE", "MC68000", "MC68010", "MC68020", "MC68030", "MC68040",
        "MC68060"}},
      {"PushCpu", {"PUSHCPU"}},
      {"PopCpu", {"POPCPU"}},
      {"Fpu", {"FPU"}},
      {"Pic", {"PIC"}},
      {"Fail", {"FAIL", "ERROR"}},
      {"Module", {"MODULE"}},
      {"Print", {"PRINT"}},
      {"MarkedInstruction", {}},
      {"Mexit", {"MEXIT", "EXITM"}},
      {"Assert", {"ASSERT"}},
      {"Incbin", {"INCBIN"}},
      {"Incdir", {"INCDIR"}},
      {"NumericLabel", {}},
      {"Comm", {"COMM", "LCOMM"}},
      {"Fill", {"FILL"}},
      {"Instruction", {}},
      {"LabelsOnly", {}},
      {"LeadingLabels", {}},
  }};
  // Built once, on the first call, from the rows above. It has to follow them, because each span
  // points into the vector of its row; both are static, so the spans stay valid after the function
  // returns.
  static const auto table = [] {
    std::array<StatementKindInfo, kStatementKindCount> t{};
    for (std::size_t i = 0; i < kStatementKindCount; ++i) {
      t[i] = StatementKindInfo{rows[i].name, std::span<const std::string_view>(rows[i].words)};
    }
    return t;
  }();
  return table;
}

// One row per dialect: the tokenizer option bytes of the executor's own
// texts (macro expansions, includes), in the tokenizer record's order.
using LexerRow = std::array<std::uint8_t, 18>;
constexpr LexerRow kLexPlain = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr LexerRow kLexDevpac1 = {1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
constexpr LexerRow kLexDevpac = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
constexpr LexerRow kLexGas = {0, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 2, 2};
constexpr LexerRow kLexMadmac = {1, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1, 0};
constexpr LexerRow kLexMwc = {1, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
constexpr LexerRow kLexAssempro = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0};
constexpr LexerRow kLexGfa = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0};
constexpr LexerRow kLexBrainstorm = {1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1};
constexpr LexerRow kLexGenpc = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1};

// Indexed by the numeric value of the dialect, and several dialects share one row: entries 2 and 3
// both use kLexDevpac. Keep the order in step with kPassFlags, and give each dialect an entry,
// since a short list would leave null pointers at its tail for lexer_flags_for to dereference.
constexpr std::array<const LexerRow*, kDialectCount> kLexerRows = {
    &kLexPlain,  &kLexDevpac1, &kLexDevpac,   &kLexDevpac, &kLexPlain,      &kLexPlain,
    &kLexPlain,  &kLexGas,     &kLexMadmac,   &kLexMadmac, &kLexPlain,      &kLexDevpac,
    &kLexDevpac, &kLexMwc,     &kLexAssempro, &kLexGfa,    &kLexBrainstorm, &kLexPlain,
    &kLexPlain,  &kLexPlain,   &kLexPlain,    &kLexPlain,  &kLexGenpc,      &kLexDevpac};

// Per-dialect pass switches, a row per dialect in dialect order:
// defined-true-is-one, numbered sections, common symbols, commons exported,
// record instruction starts, FAIL is an error, MODULE, ASSERT.
constexpr std::array<DialectPassFlags, kDialectCount> kPassFlags = {{
    {0, 0, 0, 0, 0, 1, 0, 1},  // vasm
    {0, 0, 0, 0, 0, 1, 1, 0},  // devpac1
    {0, 0, 0, 0, 0, 1, 1, 0},  // devpac2
    {0, 0, 0, 0, 0, 1, 1, 0},  // devpac3
    {0, 0, 0, 0, 0, 0, 0, 0},  // lattice
    {0, 0, 0, 0, 0, 0, 0, 0},  // purec
    {0, 0, 0, 0, 0, 0, 0, 0},  // turboasm
    {0, 0, 0, 0, 0, 0, 0, 0},  // gas
    {1, 0, 1, 1, 0, 0, 0, 0},  // madmac
    {1, 0, 0, 0, 0, 0, 0, 0},  // rmac
    {0, 1, 1, 0, 1, 0, 0, 0},  // alcyon
    {0, 0, 1, 0, 0, 0, 0, 0},  // sozobon
    {0, 0, 1, 0, 0, 0, 0, 0},  // josy
    {0, 0, 0, 0, 0, 0, 0, 0},  // mwc
    {0, 0, 0, 0, 0, 0, 0, 0},  // assempro
    {0, 0, 0, 0, 0, 0, 0, 0},  // gfaasm
    {0, 0, 0, 0, 0, 0, 1, 0},  // brainstorm
    {0, 0, 0, 0, 0, 0, 0, 0},  // metacomco
    {0, 0, 0, 0, 0, 0, 0, 0},  // gstasm
    {0, 0, 0, 0, 0, 0, 0, 0},  // seka
    {0, 0, 0, 0, 0, 0, 0, 0},  // aztec
    {0, 0, 0, 0, 0, 0, 0, 0},  // mri
    {0, 0, 0, 0, 0, 1, 0, 1},  // genpc
    {0, 0, 0, 0, 0, 0, 0, 0},  // easyrider
}};

}  // namespace

// A kind outside the table is clamped to the last row instead of reading past the end. The
// reference is to static data and can be kept.
const StatementKindInfo& statement_kind_info(StatementKind kind) {
  const auto i = static_cast<std::size_t>(kind);
  return kind_table()[i < kStatementKindCount ? i : kStatementKindCount - 1];
}

// Codes 2 and 3 both give 4 bytes, and codes 5 and 6 both give 12. Codes from 7 upward give 0, so
// a caller that divides by the result has to rule those out first.
std::uint32_t unit_size(std::uint8_t size_code) {
  static constexpr std::uint32_t kSizes[] = {1, 2, 4, 4, 8, 12, 12};
  return size_code < 7 ? kSizes[size_code] : 0;
}

namespace encoder {

// Picks the row by the dialect's value modulo the number of dialects, so the index stays in range;
// a value equal to kDialectCount would wrap to row 0.
TokenizerOptions lexer_flags_for(Dialect dialect) {
  const LexerRow& row = *kLexerRows[static_cast<std::size_t>(dialect) % kDialectCount];
  TokenizerOptions o;
  // The copy below is byte for byte, so this catches an option added or removed without changing
  // the rows. It cannot catch a change of field order: swapping two options of equal size still
  // compiles, and the rows would then set the wrong ones.
  static_assert(sizeof(o) == sizeof(row));
  std::memcpy(&o, row.data(), sizeof(o));
  return o;
}

DialectPassFlags dialect_pass_flags_for(Dialect dialect) {
  return kPassFlags[static_cast<std::size_t>(dialect) % kDialectCount];
}

// Numbers the open section for expressions: the standard sections 0, 1 and 2 become 1, 2 and 3,
// and extra sections follow from 4, so extra index 0 gives 4. Number 0 is left for offset blocks,
// which the callers handle themselves. eval_context repeats this numbering for stored sites, and
// the two must agree.
std::uint16_t current_section_number(const PassState& state) {
  const SectionSet& s = state.sections;
  if (s.current_is_extra) {
    // Saturates instead of wrapping into the standard numbers: index 65531 gives 65535, and each
    // higher index gives 65535 as well.
    return s.current_extra > 0xFFFF - 4 ? 0xFFFF : static_cast<std::uint16_t>(s.current_extra + 4);
  }
  return static_cast<std::uint16_t>(s.current_standard % 3 + 1);
}

// The same choice as current_section_number, but expressed as a symbol's section: an extra section
// is passed by its plain index, without the offset of 4. An open offset block is not considered
// here.
SymbolSection current_symbol_section(const PassState& state) {
  const SectionSet& s = state.sections;
  if (s.current_is_extra) return SymbolSection::extra(static_cast<std::uint16_t>(s.current_extra));
  switch (s.current_standard % 3) {
    case 1:
      return SymbolSection::data();
    case 2:
      return SymbolSection::bss();
    default:
      return SymbolSection::text();
  }
}

std::uint32_t current_address(PassState& state) {
  return section::current_address(state.sections);
}

namespace {

// Adds what depends on the settings alone and leaves scope, labels and location as they are.
// Running it twice on one context with unchanged settings gives the same result, so a context from
// fill_directive_context can also pass through expr_context_for.
void complete_context(PassState& state, EvalContext& ctx) {
  ctx.date = state.settings.dos_date;
  ctx.time = state.settings.dos_time;
  const Dialect d = state.settings.dialect;
  if (d == Dialect::Madmac || d == Dialect::Rmac) ctx.flags |= kFlagTrueIsOne;
  if (d == Dialect::Gas) ctx.flags |= 0x0040;
  if (gnu_local_labels(state.settings)) ctx.flags |= kFlagLPrefixLocals;
  // These two bits are cleared first because they must mirror the settings, whatever the caller
  // passed in. With 0x0300 coming in and just elf_output[0] set, the result holds 0x0100. The
  // other flags here are only added, never removed.
  ctx.flags &= static_cast<std::uint16_t>(~0x0300u);
  if (state.settings.elf_output[0]) ctx.flags |= 0x0100;
  if (state.settings.elf_output[1]) ctx.flags |= 0x0200;
  if (d == Dialect::Devpac1 || d == Dialect::Devpac2) ctx.flags |= 0x0800;
}

}  // namespace

// Works on its own copy, so the caller's context keeps its old date, time and flags.
EvalContext expr_context_for(PassState& state, EvalContext ctx) {
  complete_context(state, ctx);
  return ctx;
}

// The pass makes no difference to the context itself; what differs between passes comes from the
// state it is filled from.
EvalContext directive_context(PassState& state, bool layout) {
  (void)layout;
  EvalContext ctx;
  fill_directive_context(state, ctx);
  return ctx;
}

// Describes the current point of the pass. The context refers to the symbols, macros and label
// lists of the state instead of owning them, so it must not outlive the state, and it should be
// filled anew after a numeric label is added. Pass a fresh context: forward_labels is not reset
// when there are no later labels.
void fill_directive_context(PassState& state, EvalContext& ctx) {
  ctx.scope = state.scope;
  const std::size_t count = state.numeric_labels.size();
  ctx.backward_labels = state.numeric_labels;
  // The labels met so far in this pass are the backward ones; the rest of the converged list, past
  // that count, serves as the forward ones. With 3 labels met and 5 converged, entries 3 and 4 are
  // forward. This relies on both lists holding the labels in the same order.
  if (state.converged_numeric_labels.size() > count)
    ctx.forward_labels =
        std::span<const NumericLabelDef>(state.converged_numeric_labels).subspan(count);
  ctx.macros = &state.macros;
  ctx.symbols = &state.symbols;
  ctx.file_sizes = state.file_sizes.get();
  ctx.location = section::current_address(state.sections);
  ctx.switch_mask = kDefaultSwitchMask;
  ctx.abscount =
      state.sections.offset_block ? *state.sections.offset_block : state.sections.offset_mirror;
  ctx.flags =
      static_cast<std::uint16_t>((state.settings.pic_mode ? kFlagPic : 0) | kFlagEncoderSwitch);
  // Inside an offset block the location counter belongs to no section, hence number 0 in place of
  // the section that was open before.
  ctx.section_number = state.sections.offset_block ? 0 : current_section_number(state);
  complete_context(state, ctx);
}

// Rebuilds the context of a place stored earlier, so that an expression is evaluated as seen from
// its definition and not from the current position. Scope, location, section and file sizes come
// from the site; symbols, macros and settings come from the state as it is now. A fixed location,
// when present, takes precedence over the recorded one.
EvalContext eval_context(PassState& state, const DefinitionSite& site) {
  EvalContext ctx;
  ctx.scope = site.scope;
  // The mark splits a single list: with mark 3 and 5 labels, the first 3 are backward and the last
  // 2 forward. It is limited to the list size because first() and subspan() have undefined
  // behaviour beyond the end, and the list may be shorter than when the mark was taken.
  const std::size_t mark =
      std::min<std::size_t>(site.numeric_label_mark, state.numeric_labels.size());
  const std::span<const NumericLabelDef> labels(state.numeric_labels);
  ctx.backward_labels = labels.first(mark);
  ctx.forward_labels = labels.subspan(mark);
  ctx.macros = &state.macros;
  ctx.symbols = &state.symbols;
  ctx.file_sizes = site.file_sizes.get();
  ctx.location = site.fixed_location.value_or(site.location);
  ctx.switch_mask = kDefaultSwitchMask;
  ctx.abscount = 0xFFFFFFFFu;
  // Must yield the same numbers as current_section_number: kind 3 with index 2 gives 6, and kind 4
  // gives 0 like an open offset block. Kind 0 and unknown kinds fall to the default, section 1.
  switch (site.section_kind) {
    case 1:
      ctx.section_number = 2;
      break;
    case 2:
      ctx.section_number = 3;
      break;
    case 3:
      ctx.section_number = site.section_index > 0xFFFF - 4
                               ? 0xFFFF
                               : static_cast<std::uint16_t>(site.section_index + 4);
      break;
    case 4:
      ctx.section_number = 0;
      break;
    default:
      ctx.section_number = 1;
  }
  ctx.flags = static_cast<std::uint16_t>((state.settings.pic_mode ? kFlagPic : 0) |
                                         kFlagEncoderSwitch | kFlagLabelsAnywhere);
  return expr_context_for(state, std::move(ctx));
}

// Accepts absolute values only; a relocatable or unresolved result is replaced by the fallback.
// The caller decides through report whether that is mentioned, which keeps forward references
// quiet in the probe pass. The value comes back in 64 bits without a range check, so narrowing it
// is up to the caller.
std::int64_t eval_fill_value(PassState& state, const EvalContext& ctx, const AsmExpr& e,
                             std::int64_t fallback, std::string_view description, bool report,
                             AsmDiagnosticSink& sink, std::uint32_t start, std::uint32_t end) {
  const AsmValue v = expr::evaluate(ctx, e);
  if (v.is_absolute()) return v.value;
  if (report) {
    error::report_by_policy_owned(
        sink, DiagnosticCategory::ExprFallback, state.inputs.current_file_name, start, end,
        fmt::format("{} does not evaluate to a constant; using {}", description, fallback));
  }
  return fallback;
}

void record_trace(PassState& state, bool layout, TraceEntry entry) {
  (layout ? state.layout_trace : state.probe_trace).push_back(std::move(entry));
}

// Looks the symbol up again by name, so it has to run after the definition has been stored; an
// unknown name records nothing. Both passes add a trace entry, while the pending list grows in the
// probe pass alone, and only when probe_record_off is not set.
void record_definition(PassState& state, bool layout, std::string_view name) {
  const auto info = symbol::lookup_info(state.symbols, name);
  if (!info) return;
  TraceDefinition d;
  if (info->register_mirror) d.attribute = static_cast<std::int32_t>(*info->register_mirror);
  d.section = TraceSection{info->section};
  // Keeps the low 32 bits, so a value of -1 is recorded as 0xFFFFFFFF.
  d.value = static_cast<std::uint32_t>(info->value);
  // Bit 0 marks a label and bit 1 a redefinable symbol; a symbol that is both gives 3.
  d.flag = static_cast<std::uint8_t>((info->label ? 1 : 0) | (info->redefinable ? 2 : 0));
  record_trace(state, layout, d);
  if (!layout && !state.probe_record_off) {
    LabelDefinition l;
    l.name = std::string(name);
    l.entry = info;
    l.current_pass = info->defined_this_pass;
    l.was_undefined = info->pending;
    state.pending.emplace_back(std::move(l));
  }
}

// Call it after the switch, since it reads the section that is now current, along with its address
// and the tape length at that moment. Kinds 0 to 2 are the standard sections with index 0; kind 3
// is an extra section, told apart by its index. The layout pass adds no entries.
void note_section_switch(PassState& state, bool layout) {
  if (layout) return;
  SectionSwitch r;
  r.kind = state.sections.current_is_extra ? 3 : state.sections.current_standard % 3;
  r.index = state.sections.current_is_extra
                ? static_cast<std::uint32_t>(state.sections.current_extra)
                : 0;
  r.location = section::current_address(state.sections);
  r.tape_length = state.tape_length;
  state.section_switches.push_back(r);
}

// Gives the full symbol name for the four defining kinds listed here. Other kinds return nothing
// even if a label stands before them, so an empty result does not mean that the statement has no
// label.
std::optional<std::string> statement_label_name(const PassState& state, const AsmStatement& s) {
  const auto k = kind_of(s);
  if (k != StatementKind::Equate && k != StatementKind::Set && k != StatementKind::Setstr &&
      k != StatementKind::Equr) {
    return std::nullopt;
  }
  // A name held by the statement itself wins over a label in front of it. A leading dot makes it
  // local to the current scope, except under Gas, where a name such as .loop is kept as written.
  if (!s.name().empty()) {
    if (s.name().front() == '.' && state.settings.dialect != Dialect::Gas) {
      return symbol::qualify_local(state.scope, s.name(), false);
    }
    return std::string(s.name());
  }
  if (!s.label.present() || s.label.name.empty()) return std::nullopt;
  if (s.label.is_local) {
    return symbol::qualify_local(state.scope, s.label.name, gnu_local_labels(state.settings));
  }
  return std::string(s.label.name);
}

// Sets the file name that reports use for the length of one statement, then puts the former name
// back. The former name is copied because the dispatch may change the field while it runs.
void run_statement_in_file(PassState& state, const AsmStatement& s, bool layout,
                           AsmDiagnosticSink& sink) {
  const std::string saved = state.inputs.current_file_name;
  // Span offsets can be looked up in the line table only while the current text is the whole
  // input, which the matching start pointers show. In any other text the same offsets would point
  // at unrelated lines, so the name already set stays in force, as it does for an empty span.
  if (state.inputs.current_text.data() == state.inputs.whole_text.data() &&
      s.span_start < s.span_end && state.line_table) {
    if (auto f = error::file_name_at(*state.line_table, s.span_start); f && !f->empty()) {
      state.inputs.current_file_name = std::move(*f);
    }
  }
  dispatch_statement(state, s, layout, sink);
  state.inputs.current_file_name = saved;
}

AsmDiagnosticSink new_default_sink() {
  return error::new_sink(error::default_policy());
}

// Handlers return nothing; their effects go into the state and the sink, and the layout flag is
// passed on unchanged. The switch has no default, which lets a compiler warn when a new kind has
// no case; until it gets one, such a statement would pass without any effect or report.
void execute_directive(PassState& state, const AsmStatement& s, bool layout,
                       AsmDiagnosticSink& sink) {
  using K = StatementKind;
  switch (kind_of(s)) {
    case K::Equate:
    case K::Set:
      run_equate(state, s, layout, sink);
      return;
    case K::Equr:
      run_equr(state, s, layout, sink);
      return;
    case K::DataConstants:
    case K::Init:
    case K::DefineStorage:
    case K::DefineConstantBlock:
    case K::Comline:
    case K::Even:
    case K::Odd:
    case K::Align:
    case K::Balign:
    case K::P2align:
    case K::Cnop:
    case K::Fill:
      run_data_directive(state, s, layout, sink);
      return;
    case K::RsReset:
    case K::RsSet:
    case K::RsField:
    case K::RsEven:
    case K::Setstr:
    case K::Xdef:
    case K::Xref:
    case K::Weak:
    case K::SymbolType:
    case K::SymbolSize:
    case K::Hidden:
    case K::GasLocal:
    case K::Opsyn:
    case K::Undefmac:
    case K::Comm:
      run_symbol_directive(state, s, layout, sink);
      return;
    case K::SectionKeyword:
    case K::Section:
    case K::Offset:
    case K::Comment:
    case K::Rorg:
    case K::PushSection:
    case K::PopSection:
    case K::AltMacro:
    case K::Loc:
    case K::FileDirective:
    // The kind decides the family, not the word: Local is handled here, while GasLocal, written
    // with the same word, goes to the symbol directives.
    case K::Local:
    case K::Prgflags:
    case K::Opt:
    case K::Cpu:
    case K::PushCpu:
    case K::PopCpu:
    case K::Fpu:
    case K::Pic:
    case K::Module:
    case K::NumericLabel:
      run_state_directive(state, s, layout, sink);
      return;
    case K::MacroDef:
      define_macro(state, s, layout, sink);
      return;
    // This family is wider than blocks: plain instructions, statements with labels only, and FAIL,
    // PRINT and ASSERT take this way too.
    case K::MacroCall:
    case K::Goto:
    case K::Rept:
    case K::RepeatUntil:
    case K::While:
    case K::Irp:
    case K::Irpc:
    case K::Conditional:
    case K::Fail:
    case K::Print:
    case K::MarkedInstruction:
    case K::Mexit:
    case K::Assert:
    case K::Instruction:
    case K::LabelsOnly:
    case K::LeadingLabels:
      run_block_directive(state, s, layout, sink);
      return;
    case K::Include:
    case K::ListingFile:
    case K::Incbin:
    case K::Incdir:
      run_file_directive(state, s, layout, sink);
      return;
    // These kinds are accepted here without any effect or report. They are listed so that the
    // switch stays complete.
    case K::ColonName:
    case K::End:
    case K::Org:
      return;
  }
}

}  // namespace encoder
}  // namespace asm_core
