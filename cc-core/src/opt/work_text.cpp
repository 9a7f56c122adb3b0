// The cost model's work records as text and back. Writing builds on the
// machine level's forms (a record's named fields, a runtime call's work)
// and the IR's (operands, terminators), so a value reads the same in every
// message. Reading is a recursive descent over the fixed shapes of these
// records: no record holds one of its own kind, so the depth is bounded by
// the grammar, never by the text.
#include "opt/work_text.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <limits>
#include <optional>

#include "backend/vmir/vmir_debug.hpp"
#include "cc-core/ir/print.hpp"
#include "cc-core/ir/types.hpp"
#include "fs/file_system.hpp"

namespace cc_core::inline_cost {
namespace {

using codegen::AllocatedBlockWork;
using codegen::AllocatedCallWork;
using codegen::AllocatedFlowWork;
using codegen::ControlRecord;
using codegen::CostValue;
using inline_native_word::NativeWordMultiply;
using inline_native_word::NativeWordWork;
using inline_native_word::WordConst;
using inline_native_word::WordOfValue;
using inline_native_word::WordValue;
using Fields = std::vector<std::pair<std::string_view, std::string>>;

// A result longer than the opening bracket means an element is already in, so separators fall
// between elements and an empty list gives "[]", which the reader's list() accepts. The test
// relies on `text` returning at least one character per element.
template <class List, class F>
std::string list_text(const List& list, F&& text) {
  std::string out = "[";
  for (const auto& x : list) {
    if (out.size() > 1) out += ", ";
    out += text(x);
  }
  return out + "]";
}

std::string block_id_text(BlockId b) { return fmt::format("BlockId({})", b); }
std::string bool_text(bool b) { return b ? "true" : "false"; }

// Both alternatives are first turned into an IrOperand, so a word value borrows the IR's operand
// text. The reader relies on this: word_value() parses an operand and then sorts it back into
// value or constant.
std::string word_value_text(const WordValue& v) {
  if (!v) return "None";
  if (const auto* id = std::get_if<WordOfValue>(&*v)) return "Some(" + ir::debug_operand(IrOperand::v(id->id)) + ")";
  // The constant is held as 64 unsigned bits but shown signed, because the operand form reads a
  // signed number. A word of 0xFFFFFFFFFFFFFFFF prints as Some(Const(-1)), and the reader's cast
  // turns -1 into the same 64 bits again.
  const auto c = static_cast<std::int64_t>(std::get<WordConst>(*v).value);
  return "Some(" + ir::debug_operand(IrOperand::c(c)) + ")";
}

// ---- reader -------------------------------------------------------------

class WorkTextReader {
 public:
  explicit WorkTextReader(std::string_view text) : text_(text) {}

  // records = { record }
  base::Result<std::vector<ReadWorkRecord>, std::string> records() {
    std::vector<ReadWorkRecord> out;
    while (true) {
      // White space goes before `start` is taken, so a line break between two records does not
      // make the second count as multi-line, and trailing white space ends the text instead of
      // beginning another record.
      skip_space();
      if (pos_ == text_.size()) return out;
      const std::size_t start = pos_;
      WorkRecord r;
      // The first bad record ends the reading: those already in `out` are dropped and the caller
      // gets the error alone. A record that succeeds has taken at least its leading word, so each
      // round moves the cursor and the loop ends.
      if (!record(r)) return base::err(error_);
      const bool multi = text_.substr(start, pos_ - start).find('\n') != std::string_view::npos;
      out.push_back({std::move(r), multi});
    }
  }

 private:
  // A view of the caller's text, which must stay alive while the reader works. The words
  // peek_word() returns point into it too, so they remain valid after the cursor has moved past
  // them.
  std::string_view text_;
  std::size_t pos_ = 0;
  std::string error_;

  // Returns false in every case, so a parse step can end with `return fail(...)` or `||
  // fail(...)`. The first message is kept and later ones are ignored, which leaves the innermost
  // cause in place while the failure travels up through the callers.
  bool fail(std::string_view what) {
    if (error_.empty()) {
      std::size_t line = 1, column = 1;
      // Line and column are worked out from the cursor on failure rather than tracked while
      // reading. Both start at 1 and columns count bytes: in "Known(1)", a line break and
      // "Known(x", the cursor stands at byte 15, which gives "2:7: expected a number".
      for (std::size_t i = 0; i < pos_ && i < text_.size(); ++i) {
        if (text_[i] == '\n') {
          ++line;
          column = 1;
        } else {
          ++column;
        }
      }
      error_ = fmt::format("{}:{}: {}", line, column, what);
    }
    return false;
  }

  void skip_space() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\n' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\r'))
      ++pos_;
  }

  static bool word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }

  // The name at the cursor, not taken.
  std::string_view peek_word() {
    skip_space();
    // Takes the longest run of word characters, so callers compare whole names and "Known2" does
    // not pass for "Known". The result is empty when the cursor stands at punctuation or at the
    // end of the text.
    std::size_t end = pos_;
    while (end < text_.size() && word_char(text_[end])) ++end;
    return text_.substr(pos_, end - pos_);
  }

  bool word(std::string_view w) {
    if (peek_word() != w) return fail(fmt::format("expected '{}'", w));
    // peek_word() has already moved the cursor over the white space to the first letter, so adding
    // the length of the name lands just behind it.
    pos_ += w.size();
    return true;
  }

  bool accept(char c) {
    skip_space();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  bool expect(char c) { return accept(c) || fail(fmt::format("expected '{}'", c)); }

  // field = name ":" ; every field but the first is preceded by ","
  bool field(std::string_view name, bool first = false) {
    // The fields have a fixed order and none may be left out: the name must be exactly the one the
    // caller expects next. The separating comma belongs to the field that follows it, which is why
    // the first one has to be marked.
    if (!first && !expect(',')) return false;
    return word(name) && expect(':');
  }

  // A record's end: the multi-line form's last comma, then "}".
  bool close() {
    accept(',');
    return expect('}');
  }

  // unsigned = digit { digit }
  bool unsigned_number(std::uint64_t& out, std::uint64_t max = std::numeric_limits<std::uint64_t>::max()) {
    skip_space();
    const char* first = text_.data() + pos_;
    const char* last = text_.data() + text_.size();
    // With a leading digit assured, the conversion below can fail only because the value is too
    // large, so the two messages stay distinct. A minus sign is refused here as well.
    if (first == last || *first < '0' || *first > '9') return fail("expected a number");
    auto [end, ec] = std::from_chars(first, last, out);
    // The cursor has not moved yet, so the error points at the number's first digit. `max` narrows
    // the range for smaller targets: BlockId(4294967296) fits 64 bits but is refused by
    // wrapped_u32().
    if (ec != std::errc() || out > max) return fail("number out of range");
    pos_ += static_cast<std::size_t>(end - first);
    return true;
  }

  // signed = [ "-" ] unsigned
  bool signed_number(std::int64_t& out) {
    skip_space();
    const char* first = text_.data() + pos_;
    const char* last = text_.data() + text_.size();
    // Looks past a minus sign to insist on a digit directly behind it, so "-" and "- 5" are
    // refused. The conversion itself starts at the sign, which lets the smallest value,
    // -9223372036854775808, be read without first needing its positive counterpart.
    const char* digits = first != last && *first == '-' ? first + 1 : first;
    if (digits == last || *digits < '0' || *digits > '9') return fail("expected a number");
    auto [end, ec] = std::from_chars(first, last, out);
    if (ec != std::errc()) return fail("number out of range");
    pos_ += static_cast<std::size_t>(end - first);
    return true;
  }

  // bool = "true" | "false"
  bool boolean(bool& out) {
    const std::string_view w = peek_word();
    if (w != "true" && w != "false") return fail("expected 'true' or 'false'");
    out = w == "true";
    pos_ += w.size();
    return true;
  }

  // string = '"' { character | "\" escape } '"'
  // escape = '"' | "\" | "n" | "r" | "t" | "0" | "u{" hex "}"
  bool string(std::string& out) {
    if (!expect('"')) return false;
    out.clear();
    while (true) {
      if (pos_ >= text_.size()) return fail("unterminated string");
      // From the opening quote on, bytes are taken as they stand, with no skipping of white space,
      // so blanks inside the string are kept.
      const char c = text_[pos_++];
      if (c == '"') return true;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= text_.size()) return fail("unterminated string");
      switch (const char e = text_[pos_++]; e) {
        case '"':
        case '\\': out += e; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case '0': out += '\0'; break;
        case 'u': {
          if (pos_ >= text_.size() || text_[pos_] != '{') return fail("expected '{' after \\u");
          const std::size_t close_at = text_.find('}', pos_);
          unsigned value = 0;
          const char* first = text_.data() + pos_ + 1;
          const char* last = close_at == std::string_view::npos ? first : text_.data() + close_at;
          auto [end, ec] = std::from_chars(first, last, value, 16);
          if (first == last || ec != std::errc() || end != last || value > 0xFF)
            return fail("bad \\u escape");
          out += static_cast<char>(value);
          pos_ = close_at + 1;
          break;
        }
        // Steps back onto the character after the backslash, so the reported column is that of the
        // unknown escape and not of what follows it.
        default: --pos_; return fail("unknown escape");
      }
    }
  }

  // wrapped = name "(" number ")"   (BlockId(3), ValId(7))
  bool wrapped_u32(std::string_view name, std::uint32_t& out) {
    std::uint64_t n = 0;
    if (!word(name) || !expect('(') || !unsigned_number(n, std::numeric_limits<std::uint32_t>::max()) ||
        !expect(')'))
      return false;
    // The limit handed to unsigned_number() guarantees that this narrowing loses nothing.
    out = static_cast<std::uint32_t>(n);
    return true;
  }

  // optional = "None" | "Some" "(" value ")"
  template <class T, class F>
  bool optional(std::optional<T>& out, F&& value) {
    if (peek_word() == "None") {
      // Four is the length of "None", which peek_word() has just matched at the cursor.
      pos_ += 4;
      out.reset();
      return true;
    }
    if (peek_word() != "Some") return fail("expected 'None' or 'Some'");
    // The value is read into a local and stored once the closing parenthesis is there, so a failed
    // read leaves `out` as it was. `T` must be default-constructible for this.
    T v{};
    if (!word("Some") || !expect('(') || !value(v) || !expect(')')) return false;
    out = std::move(v);
    return true;
  }

  // list = "[" [ value { "," value } ] "]"
  template <class T, class F>
  bool list(std::vector<T>& out, F&& value) {
    if (!expect('[')) return false;
    out.clear();
    if (accept(']')) return true;
    // After a comma another value must follow, so a list takes no trailing comma, unlike a record,
    // where close() allows one. An empty list has already returned above.
    do {
      T v{};
      if (!value(v)) return false;
      out.push_back(std::move(v));
    } while (accept(','));
    return expect(']');
  }

  // operand = "V" "(" "ValId" "(" number ")" ")" | "Const" "(" signed ")"
  bool operand(IrOperand& out) {
    // Anything but "V" goes on to the constant form, so an unknown word is reported as "expected
    // 'Const'".
    if (peek_word() == "V") {
      ValId id = 0;
      if (!word("V") || !expect('(') || !wrapped_u32("ValId", id) || !expect(')')) return false;
      out = IrOperand::v(id);
      return true;
    }
    std::int64_t c = 0;
    if (!word("Const") || !expect('(') || !signed_number(c) || !expect(')')) return false;
    out = IrOperand::c(c);
    return true;
  }

  // knowledge = ("Known" | "Dynamic") "(" number ")" | "Unknown"
  bool knowledge(CostValue& out) {
    const std::string_view w = peek_word();
    if (w == "Unknown") {
      pos_ += w.size();
      out = CostValue::unknown();
      return true;
    }
    if (w != "Known" && w != "Dynamic") return fail("expected 'Known', 'Dynamic' or 'Unknown'");
    pos_ += w.size();
    std::uint64_t n = 0;
    if (!expect('(') || !unsigned_number(n) || !expect(')')) return false;
    // `w` is still usable after the cursor has moved, because it views the text itself and not the
    // position.
    out = w == "Known" ? CostValue::known(n) : CostValue::dynamic(n);
    return true;
  }

  // call = "AllocatedCallWork" "{" "target:" optional(string) "}"
  bool call(AllocatedCallWork& out) {
    // The && chain is the parser: its operands run from left to right, each takes its part of the
    // text, and the first failure stops the rest. The order of the terms must therefore match the
    // order in which call_work_text() writes the fields. The other record readers follow the same
    // pattern.
    return word("AllocatedCallWork") && expect('{') && field("target", true) &&
           optional(out.target, [this](std::string& s) { return string(s); }) && close();
  }

  // block = "AllocatedBlockWork" "{" "serial_cycles:" knowledge "," "extension_floor:" bool ","
  //         "calls:" list(call) "}"
  bool block(AllocatedBlockWork& out) {
    return word("AllocatedBlockWork") && expect('{') && field("serial_cycles", true) &&
           knowledge(out.serial_cycles) && field("extension_floor") && boolean(out.extension_floor) &&
           field("calls") && list(out.calls, [this](AllocatedCallWork& c) { return call(c); }) && close();
  }

  // terminator = "Ret" "(" optional(operand) ")"
  //            | "Br" "{" "cond:" operand "," "then_bb:" block_id "," "else_bb:" block_id "}"
  //            | "Jmp" "(" block_id ")"
  //            | "Switch" "{" "val:" operand "," "default:" block_id "," "arms:" list(arm) "}"
  //            | "Unreachable"
  // arm = "(" signed "," block_id ")"
  bool terminator(IrTerminator& out) {
    // The word is looked at but not taken, so each branch reads its own keyword again through
    // word(). A branch fills a local terminator and assigns `out` at its end, so a half-read
    // terminator does not reach the caller.
    const std::string_view w = peek_word();
    const auto operand_of = [this](IrOperand& o) { return operand(o); };
    if (w == "Ret") {
      term::Ret r;
      if (!word("Ret") || !expect('(') || !optional(r.value, operand_of) || !expect(')')) return false;
      out = std::move(r);
      return true;
    }
    if (w == "Br") {
      term::Br b;
      if (!word("Br") || !expect('{') || !field("cond", true) || !operand(b.cond) || !field("then_bb") ||
          !wrapped_u32("BlockId", b.then_bb) || !field("else_bb") || !wrapped_u32("BlockId", b.else_bb) ||
          !close())
        return false;
      out = b;
      return true;
    }
    if (w == "Jmp") {
      term::Jmp j;
      if (!word("Jmp") || !expect('(') || !wrapped_u32("BlockId", j.target) || !expect(')')) return false;
      out = j;
      return true;
    }
    if (w == "Switch") {
      term::Switch s;
      const auto arm = [this](SwitchArm& a) {
        return expect('(') && signed_number(a.value) && expect(',') && wrapped_u32("BlockId", a.target) &&
               expect(')');
      };
      if (!word("Switch") || !expect('{') || !field("val", true) || !operand(s.val) || !field("default") ||
          !wrapped_u32("BlockId", s.default_bb) || !field("arms") || !list(s.arms, arm) || !close())
        return false;
      out = std::move(s);
      return true;
    }
    if (w != "Unreachable") return fail("expected a terminator");
    pos_ += w.size();
    out = term::Unreachable{};
    return true;
  }

  // control = "ControlRecord" "{" "block:" block_id "," "term:" terminator "}"
  bool control(ControlRecord& out) {
    return word("ControlRecord") && expect('{') && field("block", true) && wrapped_u32("BlockId", out.block) &&
           field("term") && terminator(out.term) && close();
  }

  // blocks = "{" [ block_id ":" block { "," block_id ":" block } ] "}"
  bool block_map(codegen::BlockWorks& out) {
    if (!expect('{')) return false;
    out.clear();
    if (accept('}')) return true;
    do {
      BlockId id = 0;
      AllocatedBlockWork w;
      if (!wrapped_u32("BlockId", id) || !expect(':') || !block(w)) return false;
      // emplace() leaves an existing entry alone and reports it through `second`. Accepting the
      // duplicate would silently lose one of the two works, and the record could no longer write
      // the text it was read from.
      if (!out.emplace(id, std::move(w)).second) return fail(fmt::format("block {} listed twice", id));
    } while (accept(','));
    return expect('}');
  }

  // flow = "AllocatedFlowWork" "{" "total:" block "," "entry:" block "," "blocks:" blocks ","
  //        "control:" list(control) "," "native_control_matches_ir:" bool ","
  //        "native_variable_arithmetic:" bool "}"
  bool flow(AllocatedFlowWork& out) {
    return word("AllocatedFlowWork") && expect('{') && field("total", true) && block(out.total) &&
           field("entry") && block(out.entry) && field("blocks") && block_map(out.blocks) && field("control") &&
           list(out.control, [this](ControlRecord& c) { return control(c); }) &&
           field("native_control_matches_ir") && boolean(out.native_control_matches_ir) &&
           field("native_variable_arithmetic") && boolean(out.native_variable_arithmetic) && close();
  }

  // word_value = "None" | "Some" "(" operand ")"
  bool word_value(WordValue& out) {
    // Read as an operand first and then split: V(ValId(1)) becomes a WordOfValue and Const(-1) a
    // WordConst holding 0xFFFFFFFFFFFFFFFF, the reverse of word_value_text().
    std::optional<IrOperand> o;
    if (!optional(o, [this](IrOperand& x) { return operand(x); })) return false;
    if (!o)
      out.reset();
    else if (o->is_value())
      out = WordOfValue{o->id()};
    else
      out = WordConst{static_cast<std::uint64_t>(o->constant())};
    return true;
  }

  // multiply = "NativeWordMultiply" "{" "signed:" bool "," "lhs:" word_value "," "rhs:" word_value "}"
  bool multiply(NativeWordMultiply& out) {
    return word("NativeWordMultiply") && expect('{') && field("signed", true) && boolean(out.is_signed) &&
           field("lhs") && word_value(out.lhs) && field("rhs") && word_value(out.rhs) && close();
  }

  // native = "NativeWordWork" "{" "fixed_min_cycles:" number "," "fixed_max_cycles:" number ","
  //          "multiplies:" list(multiply) "}"
  bool native(NativeWordWork& out) {
    return word("NativeWordWork") && expect('{') && field("fixed_min_cycles", true) &&
           unsigned_number(out.fixed_min_cycles) && field("fixed_max_cycles") &&
           unsigned_number(out.fixed_max_cycles) && field("multiplies") &&
           list(out.multiplies, [this](NativeWordMultiply& m) { return multiply(m); }) && close();
  }

  // cost_work = "SoftFloat" "{" "operation:" op "," "ty:" type "," "lhs:" operand "," "rhs:" operand "}"
  //           | ("Mul32" | "DivRem32") "{" "lhs:" operand "," "rhs:" operand "}"
  bool cost_work(vmir::SoftFloat& out) {
    using Origin = vmir::SoftFloat::Origin;
    const std::string_view w = peek_word();
    // Any word other than the first two counts as DivRem32, and word(w) below then accepts it.
    // That holds because record() calls this reader for just the three names, so a new origin
    // needs changes in both places.
    out.origin = w == "SoftFloat" ? Origin::SoftFloat : w == "Mul32" ? Origin::Mul32 : Origin::DivRem32;
    if (!word(w) || !expect('{')) return false;
    if (out.origin == Origin::SoftFloat) {
      if (!field("operation", true)) return false;
      const std::string_view op = peek_word();
      bool found = false;
      // The name is matched against the printer's own names, so reader and writer share one
      // spelling. The search runs from 0 up to and including Compare; an operation numbered after
      // Compare would not be found.
      for (std::uint8_t i = 0; i <= static_cast<std::uint8_t>(vmir::SoftFloat::Op::Compare) && !found; ++i)
        if (vmir::soft_float_op_debug(static_cast<vmir::SoftFloat::Op>(i)) == op) {
          out.operation = static_cast<vmir::SoftFloat::Op>(i);
          found = true;
        }
      if (!found) return fail("expected a soft-float operation");
      pos_ += op.size();
      if (!field("ty")) return false;
      const std::string_view ty = peek_word();
      found = false;
      for (int i = 0; i < kIrTypeCount && !found; ++i)
        if (ir::type_debug_name(static_cast<IrType>(i)) == ty) {
          out.ty = static_cast<IrType>(i);
          found = true;
        }
      if (!found) return fail("expected an IR type");
      pos_ += ty.size();
    }
    // `lhs` opens the record for Mul32 and DivRem32, which have no operation or type, but follows
    // `ty` for SoftFloat. The flag decides whether a comma is required before it.
    return field("lhs", out.origin != Origin::SoftFloat) && operand(out.lhs) && field("rhs") &&
           operand(out.rhs) && close();
  }

  // record = knowledge | call | block | control | flow | multiply | native | cost_work
  template <class T, class Read>
  bool into(WorkRecord& out, Read read) {
    // `v` starts value-initialized, so fields the text does not mention, such as the operation of
    // a Mul32, have a defined value. `out` changes only after the whole record was read.
    T v{};
    if (!(this->*read)(v)) return false;
    out = std::move(v);
    return true;
  }

  // Picks the reader by the first word without taking it, as each reader checks its own name. A
  // new kind of record needs a line here, an alternative in WorkRecord and a branch in
  // work_record_text().
  bool record(WorkRecord& out) {
    const std::string_view w = peek_word();
    if (w == "Known" || w == "Dynamic" || w == "Unknown") return into<CostValue>(out, &WorkTextReader::knowledge);
    if (w == "AllocatedCallWork") return into<AllocatedCallWork>(out, &WorkTextReader::call);
    if (w == "AllocatedBlockWork") return into<AllocatedBlockWork>(out, &WorkTextReader::block);
    if (w == "ControlRecord") return into<ControlRecord>(out, &WorkTextReader::control);
    if (w == "AllocatedFlowWork") return into<AllocatedFlowWork>(out, &WorkTextReader::flow);
    if (w == "NativeWordMultiply") return into<NativeWordMultiply>(out, &WorkTextReader::multiply);
    if (w == "NativeWordWork") return into<NativeWordWork>(out, &WorkTextReader::native);
    if (w == "SoftFloat" || w == "Mul32" || w == "DivRem32") return into<vmir::SoftFloat>(out, &WorkTextReader::cost_work);
    return fail("expected a work record");
  }
};

}  // namespace

std::string cost_value_text(const CostValue& v) {
  switch (v.kind) {
    case CostValue::Kind::Known: return fmt::format("Known({})", v.amount);
    case CostValue::Kind::Dynamic: return fmt::format("Dynamic({})", v.amount);
    case CostValue::Kind::Unknown: return "Unknown";
  }
  // Reached by a kind outside the three cases above. It prints the raw number, a form record()
  // does not recognize.
  return fmt::format("CostKnowledge({})", static_cast<unsigned>(v.kind));
}

std::string call_work_text(const AllocatedCallWork& c, bool multi_line) {
  const Fields fields = {{"target", c.target ? "Some(" + fs::debug_str(*c.target) + ")" : "None"}};
  return vmir::record_debug("AllocatedCallWork", fields, multi_line);
}

std::string block_work_text(const AllocatedBlockWork& w, bool multi_line) {
  const Fields fields = {{"serial_cycles", cost_value_text(w.serial_cycles)},
                         {"extension_floor", bool_text(w.extension_floor)},
                         {"calls", list_text(w.calls, [](const auto& c) { return call_work_text(c); })}};
  return vmir::record_debug("AllocatedBlockWork", fields, multi_line);
}

std::string control_record_text(const ControlRecord& c, bool multi_line) {
  const Fields fields = {{"block", block_id_text(c.block)}, {"term", ir::debug_terminator(c.term)}};
  return vmir::record_debug("ControlRecord", fields, multi_line);
}

std::string flow_work_text(const AllocatedFlowWork& f, bool multi_line) {
  // Written by hand because list_text() makes brackets and has no keys. The separator uses the
  // same length test, and no blocks at all give "{}", which block_map() accepts. The nested works
  // are asked for in their one-line form whatever `multi_line` says.
  std::string blocks = "{";
  for (const auto& [id, w] : f.blocks) {
    if (blocks.size() > 1) blocks += ", ";
    blocks += block_id_text(id) + ": " + block_work_text(w);
  }
  blocks += "}";
  const Fields fields = {
      {"total", block_work_text(f.total)},
      {"entry", block_work_text(f.entry)},
      {"blocks", std::move(blocks)},
      {"control", list_text(f.control, [](const auto& c) { return control_record_text(c); })},
      {"native_control_matches_ir", bool_text(f.native_control_matches_ir)},
      {"native_variable_arithmetic", bool_text(f.native_variable_arithmetic)}};
  return vmir::record_debug("AllocatedFlowWork", fields, multi_line);
}

std::string native_multiply_text(const NativeWordMultiply& m, bool multi_line) {
  const Fields fields = {
      {"signed", bool_text(m.is_signed)}, {"lhs", word_value_text(m.lhs)}, {"rhs", word_value_text(m.rhs)}};
  return vmir::record_debug("NativeWordMultiply", fields, multi_line);
}

std::string native_work_text(const NativeWordWork& w, bool multi_line) {
  const Fields fields = {
      {"fixed_min_cycles", std::to_string(w.fixed_min_cycles)},
      {"fixed_max_cycles", std::to_string(w.fixed_max_cycles)},
      {"multiplies", list_text(w.multiplies, [](const auto& m) { return native_multiply_text(m); })}};
  return vmir::record_debug("NativeWordWork", fields, multi_line);
}

std::string work_record_text(const WorkRecord& r, bool multi_line) {
  return std::visit(
      [multi_line](const auto& x) -> std::string {
        using T = std::decay_t<decltype(x)>;
        // A cost value has no fields to spread over lines, so `multi_line` does not matter to it.
        // The last branch takes whatever alternative is left, at present the SoftFloat record.
        if constexpr (std::is_same_v<T, CostValue>) return cost_value_text(x);
        else if constexpr (std::is_same_v<T, AllocatedCallWork>) return call_work_text(x, multi_line);
        else if constexpr (std::is_same_v<T, AllocatedBlockWork>) return block_work_text(x, multi_line);
        else if constexpr (std::is_same_v<T, ControlRecord>) return control_record_text(x, multi_line);
        else if constexpr (std::is_same_v<T, AllocatedFlowWork>) return flow_work_text(x, multi_line);
        else if constexpr (std::is_same_v<T, NativeWordMultiply>) return native_multiply_text(x, multi_line);
        else if constexpr (std::is_same_v<T, NativeWordWork>) return native_work_text(x, multi_line);
        else return vmir::cost_work_debug(x, multi_line);
      },
      r);
}

base::Result<std::vector<ReadWorkRecord>, std::string> read_work_records(std::string_view text) {
  // The reader lives for this call alone. Call targets are copied into strings of their own while
  // reading, so the records do not depend on `text` afterwards.
  return WorkTextReader(text).records();
}

}  // namespace cc_core::inline_cost
