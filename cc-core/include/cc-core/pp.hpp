// The C preprocessor: text phases, preprocessing tokens with hide sets,
// directives, conditional inclusion, macro expansion, include search with the
// built-in headers, pragmas and the predefined macros. One run (PpState)
// turns a unit's source text into one preprocessed text, the files it
// included and a line map from that text back to the file lines.
#pragma once

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cc-core/lex.hpp"
#include "cc-core/name_table.hpp"
#include "cc-core/options.hpp"
#include "cc-core/text_blocks.hpp"

namespace fs {
class FileSystem;
}

namespace cc_core {
struct DiagnosticSink;
}

namespace cc_core::pp {

// ---------------------------------------------------------------------------
// Preprocessing tokens

enum class PpTokenKind : std::uint8_t {
  Identifier = 0,
  Number = 1,
  StringLiteral = 2,
  CharLiteral = 3,
  Hash = 4,
  HashHash = 5,
  Punct = 6,
  Space = 7,
  Newline = 8,
  End = 9,
};

// The macro names that must not expand again on a token, as the number of
// the set in its run's table (HideSets): every freshly scanned token has
// the empty set 0, and the tokens of one replacement share one number.
using HideSetId = std::uint32_t;
inline constexpr HideSetId kNoHides = 0;

// A token's text is a view: of the file text it was scanned from, of a
// spelling its scan built, or of a text the run made and keeps (a pasted
// pair, a stringized argument, a line number). Whoever scans a text keeps
// it, and the scan's spellings, as long as the tokens.
struct PpToken {
  std::string_view text;
  HideSetId hide_set = kNoHides;
  PpTokenKind kind = PpTokenKind::End;
};

// The hide sets of a run, each made once: a set is a sorted list of macro
// names (numbers of the run's name table), and the sets that adding a name,
// uniting and intersecting make are remembered, so an expansion that marks
// every token of a replacement makes one set, not one per token.
class HideSets {
 public:
  HideSets() : sets_(1) {}
  bool contains(HideSetId set, NameId name) const;
  std::size_t size(HideSetId set) const { return sets_[set].size(); }
  HideSetId with(HideSetId set, NameId name);
  HideSetId unite(HideSetId a, HideSetId b);
  HideSetId intersect(HideSetId a, HideSetId b);

 private:
  HideSetId make(std::vector<NameId> sorted_names);
  static std::uint64_t pair(std::uint32_t a, std::uint32_t b) {
    return std::uint64_t{a} << 32 | b;
  }

  std::vector<std::vector<NameId>> sets_;
  boost::unordered_flat_map<std::vector<NameId>, HideSetId, boost::hash<std::vector<NameId>>> ids_;
  boost::unordered_flat_map<std::uint64_t, HideSetId> with_, unite_, intersect_;
};

// An invalid universal character name inside an identifier.
struct UcnRecord {
  std::size_t offset = 0;  // of the backslash in the scanned text
  std::string escape;      // as written
};

struct ScanResult {
  std::vector<PpToken> tokens;  // ends with End
  std::vector<UcnRecord> invalid_ucns;
  // The spellings of identifiers whose universal character names the scan
  // decoded (every other token views the scanned text).
  TextBlocks spellings;
};

// The tokens view `text`, which must outlive them.
ScanResult scan_pp_tokens(std::string_view text);
// The tokens scan_pp_tokens would make of `text`, without End, appended to
// `out`; decoded spellings and bad universal character names go to
// `extras` (their offsets counted in `text`).
void append_pp_tokens(std::string_view text, std::vector<PpToken>& out, ScanResult& extras);
// The size of the first token's spelling scan_pp_tokens would make of
// `text` (0 for an empty text), found without making the others.
std::size_t first_pp_token_size(std::string_view text);
// Length (1 to 3) of the longest punctuator at the position.
std::size_t punct_length(std::string_view text, std::size_t pos);

inline bool is_significant(const PpToken& t) { return t.kind < PpTokenKind::Space; }
inline bool is_not_space(const PpToken& t) { return t.kind != PpTokenKind::Space; }
// The texts of the tokens joined (a Space gives one blank, a Newline a line feed).
std::string tokens_text(const std::vector<PpToken>& tokens);

// ---------------------------------------------------------------------------
// Records of a run

struct MacroDef {
  std::vector<PpToken> body;
  std::optional<std::vector<std::string>> params;  // absent: object-like
  std::optional<std::string> variadic_name;
  bool variadic = false;
};

struct CondEntry {
  std::uint32_t line = 0;
  std::uint32_t column = 1;
  bool parent_active = true;
  bool active = true;
  bool taken = false;
  bool else_seen = false;
};

struct SearchPaths {
  std::vector<std::string> quote_dirs;
  std::vector<std::string> include_dirs;
  std::vector<std::string> system_dirs;
  std::vector<std::string> after_dirs;
  bool nostdinc = false;
};

SearchPaths search_paths_from_include_dirs(const std::vector<std::string>& dirs);

// What a run needs of the compiler context: the file system and the build
// date and time that __DATE__ and __TIME__ show.
struct PpHost {
  std::shared_ptr<fs::FileSystem> fs;
  std::string date = "Jan  1 2025";
  std::string time = "00:00:00";
};

// Where one line of the preprocessed text came from.
struct LineOrigin {
  std::uint32_t file = 0;  // index into LineMap::files
  std::uint32_t line = 0;  // 1-based line in that file; 0 for generated lines
};

// From preprocessed-text lines back to (file, line).
struct LineMap {
  std::vector<std::string> files;  // plain names, as diagnostics show them
  std::vector<LineOrigin> lines;   // one per line of the text, index = line - 1

  // The file and line of a 1-based line of the text; nothing when the map
  // has no entry for it (an empty map, or a line past its end).
  std::optional<std::pair<std::string_view, std::uint32_t>> lookup(std::uint32_t line) const;
};

struct TransparentHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept;
};
struct TransparentEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
};
// The macros of a run by name. Most identifiers of a unit name no macro: a
// bit per length under each first byte of every name ever defined, then a
// bitmap over a cheap signature of those names, answer most of those
// look-ups without hashing the whole name.
class MacroTable {
  using Map = boost::unordered_flat_map<std::string, MacroDef, TransparentHash, TransparentEq>;

 public:
  using iterator = Map::iterator;
  using const_iterator = Map::const_iterator;

  // The signature test stays at the caller: most names are no macro's and
  // go no further than it.
  [[gnu::always_inline]] iterator find(std::string_view name) {
    return may_hold(name) ? find_held(name) : map_.end();
  }
  [[gnu::always_inline]] const_iterator find(std::string_view name) const {
    return may_hold(name) ? find_held(name) : map_.end();
  }
  iterator begin() { return map_.begin(); }
  iterator end() { return map_.end(); }
  const_iterator begin() const { return map_.begin(); }
  const_iterator end() const { return map_.end(); }
  std::size_t size() const { return map_.size(); }

  void insert_or_assign(std::string name, MacroDef def) {
    mark(name);
    map_.insert_or_assign(std::move(name), std::move(def));
  }
  std::size_t erase(std::string_view name) { return may_hold(name) ? map_.erase(name) : 0; }

 private:
  [[gnu::always_inline]] static std::uint32_t signature(std::string_view n) {
    if (n.empty()) return 0;
    const auto b = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(n[k])); };
    const std::uint32_t key = b(0) | b(n.size() - 1) << 8 | b(n.size() / 2) << 16 |
                              static_cast<std::uint32_t>(n.size()) << 24;
    return (key * 0x9E3779B1u) >> (32 - kSignatureBits);
  }
  [[gnu::noinline]] iterator find_held(std::string_view name) { return map_.find(name); }
  [[gnu::noinline]] const_iterator find_held(std::string_view name) const {
    return map_.find(name);
  }
  // Lengths of 63 bytes and more share the last bit.
  [[gnu::always_inline]] static std::size_t length_bit(std::string_view n) {
    return n.size() < 63 ? n.size() : 63;
  }
  [[gnu::always_inline]] bool may_hold(std::string_view name) const {
    if (name.empty()) return may_hold_empty_;
    if ((lengths_[static_cast<unsigned char>(name[0])] >> length_bit(name) & 1) == 0) return false;
    const std::uint32_t k = signature(name);
    return (seen_[k / 64] >> (k % 64) & 1) != 0;
  }
  void mark(std::string_view name) {
    if (name.empty()) {
      may_hold_empty_ = true;
      return;
    }
    lengths_[static_cast<unsigned char>(name[0])] |= std::uint64_t{1} << length_bit(name);
    const std::uint32_t k = signature(name);
    seen_[k / 64] |= std::uint64_t{1} << (k % 64);
  }

  static constexpr int kSignatureBits = 15;
  Map map_;
  std::vector<std::uint64_t> seen_ = std::vector<std::uint64_t>((1u << kSignatureBits) / 64);
  // Bit n of entry c: a name of n bytes (63: of 63 or more) led by byte c
  // was defined.
  std::array<std::uint64_t, 256> lengths_{};
  bool may_hold_empty_ = false;
};

// The texts a run's tokens view: the files' texts after the text phases,
// the texts the run made (pasted pairs, stringized arguments, decoded
// spellings) and the cached files it opened. The lexer's tokens of the
// output view them too, so the tokens keep them.
struct PpTexts {
  TextBlocks made;
  std::deque<std::string> files;
  std::vector<std::shared_ptr<const void>> held;
};

// The run's output: the preprocessed text, or the lexer's tokens of it made
// as it is written, or both. Everything goes out as a blank, a line end, a
// token the scanner cut, or text of any shape.
class PpOutput {
 public:
  std::size_t size() const { return size_; }
  // The last byte written (0 before any).
  char back() const { return last_; }
  // The last token written when nothing came after it (empty after a
  // blank, a line end or text of any shape): its text stays with the run.
  std::string_view last_token() const { return last_token_; }
  // Whether the last token is a '.' written right after another '.'.
  bool last_two_dots() const { return dots_ && last_token_ == "."; }
  bool at_line_start() const { return size_ == 0 || last_ == '\n'; }

  void space() {
    if (keep_text) text_.push_back(' ');
    if (stream) stream->space();
    ++size_;
    last_ = ' ';
    last_token_ = {};
  }
  void newline() {
    if (keep_text) text_.push_back('\n');
    if (stream) stream->newline();
    ++size_;
    last_ = '\n';
    last_token_ = {};
  }
  // A significant token; its text stays with the run.
  void token(const PpToken& t) {
    if (t.text.empty()) return;
    if (keep_text) text_.append(t.text);
    if (stream) stream->piece(t.text, piece_of(t.kind));
    size_ += t.text.size();
    last_ = t.text.back();
    dots_ = t.text == "." && last_token_ == ".";
    last_token_ = t.text;
  }
  // A punctuator token the scanner cut (not empty).
  void punct(std::string_view text) {
    if (keep_text) text_.append(text);
    if (stream) stream->punct(text);
    size_ += text.size();
    last_ = text.back();
    dots_ = text == "." && last_token_ == ".";
    last_token_ = text;
  }
  // A name token of ASCII letters, digits and '_' led by a letter or '_'.
  void word(std::string_view text) {
    if (keep_text) text_.append(text);
    if (stream) stream->word(text);
    size_ += text.size();
    last_ = text.back();
    last_token_ = text;
  }
  void write(std::string_view text) {
    if (text.empty()) return;
    if (keep_text) text_.append(text);
    if (stream) stream->text(text);
    size_ += text.size();
    last_ = text.back();
    last_token_ = {};
  }
  // Counts `bytes` more written straight to the stream (no text kept),
  // the last of them ending `last`: a token, or a blank or line end alone.
  void note_written(std::size_t bytes, std::string_view last) {
    size_ += bytes;
    last_ = last.back();
    last_token_ = last_ == ' ' || last_ == '\n' ? std::string_view{} : last;
    dots_ = false;
  }
  // Room for `more` bytes of output.
  void reserve_more(std::size_t more) {
    if (keep_text && text_.capacity() < text_.size() + more)
      text_.reserve(std::max(text_.size() + more, 2 * text_.capacity()));
    if (stream) stream->reserve_text(more);
  }
  std::string take_text() { return std::move(text_); }

  bool keep_text = true;
  lex::TokenStream* stream = nullptr;

 private:
  static lex::TokenStream::Piece piece_of(PpTokenKind k) {
    using P = lex::TokenStream::Piece;
    switch (k) {
      case PpTokenKind::Identifier: return P::Name;
      case PpTokenKind::Number: return P::Number;
      case PpTokenKind::StringLiteral:
      case PpTokenKind::CharLiteral: return P::Literal;
      default: return P::Punct;
    }
  }
  std::string text_;
  std::size_t size_ = 0;
  std::string_view last_token_;
  char last_ = 0;
  bool dots_ = false;
};

struct PpState {
  std::vector<CondEntry> cond_stack;
  std::vector<std::optional<std::uint32_t>> pack_stack;
  std::vector<std::string> included_files;
  // Beside each canonical path, the path the search found it under.
  std::vector<std::string> included_found;
  std::optional<std::string> file_override;
  std::optional<std::uint32_t> line_override;
  std::optional<std::uint32_t> pack;
  MacroTable macros;
  boost::unordered_flat_map<std::string, std::vector<std::optional<MacroDef>>> pushed_macros;
  std::shared_ptr<const SearchPaths> search_paths;
  std::shared_ptr<fs::FileSystem> fs;
  PpHost host;
  boost::unordered_flat_set<std::string> once_files;
  DiagnosticSink* sink = nullptr;
  std::shared_ptr<HeaderCache> text_cache;
  std::string current_file;
  std::uint32_t current_line = 0;
  bool line_markers = false;
  bool depth_error_reported = false;
  // Set by the first include past the depth limit: every later include is
  // skipped, so a file that includes itself twice ends at that error
  // instead of opening 2^64 files.
  bool include_limit_reached = false;
  // Tokens produced by the current top-level macro expansion so far, and
  // the most one may produce: nested invocations can multiply their
  // arguments, so past the budget expansion stops with an error instead of
  // taking exponential time.
  std::uint64_t expansion_tokens = 0;
  std::uint64_t expansion_budget = std::uint64_t{1} << 21;
  bool budget_error_reported = false;

  // The output being built and its line map.
  PpOutput out;
  LineMap line_map;
  // The number of output lines when the last one holds only the blanks
  // before a directive: the content after the directive claims that line
  // (0 when no line waits so).
  std::size_t blank_line_open = 0;
  // Set when an include wrote its closing line marker.
  bool wrote_return_marker = false;
  // Set while a forced include's own line runs: its file is searched from
  // the working directory, not from the unit's directory.
  bool forced_include_line = false;

  // A stable view of a macro name, and its number for hide sets.
  std::string_view intern(std::string_view name) { return names_.spelling(names_.intern(name)); }
  NameId name_id(std::string_view name) { return names_.intern(name); }
  // Whether the token's hide set, or the set `also`, holds the name.
  bool hides(const PpToken& t, std::string_view name, HideSetId also = kNoHides) const {
    if (t.hide_set == kNoHides && also == kNoHides) return false;
    const NameId id = names_.find(name);
    return id != kNoName && (hide_sets.contains(t.hide_set, id) || hide_sets.contains(also, id));
  }
  HideSets hide_sets;
  // Texts the run's tokens view, kept until the run ends: a copy of a text
  // the run made, or a whole file text handed over.
  std::string_view keep(std::string_view text) { return texts_->made.copy(text); }
  std::string_view keep_file_text(std::string text);
  void keep_spellings(TextBlocks&& spellings) { texts_->made.absorb(std::move(spellings)); }
  // Scans a text the run made (a pasted pair, a macro's value); the text
  // and the scan's spellings are kept with the run. The End token is left off.
  std::vector<PpToken> scan_kept(std::string_view text);
  // Keeps what the tokens of an opened file view alive until the run ends.
  void hold(std::shared_ptr<const void> file) { texts_->held.push_back(std::move(file)); }
  // What the run's tokens view, for tokens that outlive the run.
  std::shared_ptr<PpTexts> texts() const { return texts_; }
  // The line-map index of a file name.
  std::uint32_t file_id(std::string_view name);
  bool is_active() const {
    for (const auto& e : cond_stack)
      if (!e.active) return false;
    return true;
  }

 private:
  NameTable names_;
  std::shared_ptr<PpTexts> texts_ = std::make_shared<PpTexts>();
  boost::unordered_flat_map<std::string, std::uint32_t> file_ids_;
};

// ---------------------------------------------------------------------------
// Entries

struct PpResult {
  std::string text;
  // From preprocess_to_tokens: the lexer's tokens of the text (ending with
  // end of file), what they view, and the lexer's reports, which follow
  // every report of the preprocessor.
  std::vector<lex::Token> tokens;
  std::shared_ptr<const void> token_texts;
  DiagnosticSink lexer_reports;
  // The files opened from the search lists, as the search found them (the
  // form make needs), one per canonical file, sorted.
  std::vector<std::string> included_files;
  LineMap line_map;
};

struct MacroListing {
  std::string name;
  std::string body;
  std::optional<std::vector<std::string>> params;
  std::optional<std::string> variadic_name;
  bool variadic = false;
};

using Definitions = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct PpRequest {
  // The caller keeps the source while it uses the result's tokens: they may
  // view it.
  std::string_view source;
  std::string_view file_name;
  SearchPaths search_paths;
  Definitions definitions;
  std::vector<std::string> undefinitions;
  std::vector<std::string> forced_includes;
  std::shared_ptr<HeaderCache> text_cache;
  std::uint8_t standard = 1;  // 0 c89, 1 c99, 2 gnu99, 3 c11
  std::uint8_t dialect = 0;
  PpHost host;
  // The most tokens one top-level macro expansion may produce; absent: the
  // default of PpState.
  std::optional<std::uint64_t> expansion_budget;
};

PpResult preprocess(const PpRequest& request, bool line_markers, DiagnosticSink& sink);
// As preprocess without line markers, the output going to the lexer as it
// is made: `tokens` are what lexing the text in the request's dialect would
// give, identifiers numbered in `names` when given. The text itself is kept
// only when `keep_text` is set.
PpResult preprocess_to_tokens(const PpRequest& request, DiagnosticSink& sink, NameTable* names,
                              bool keep_text);
// Appends the lexer's reports of a result to the sink (as lexing the text
// after preprocessing would have), counting its errors.
void take_lexer_reports(DiagnosticSink& sink, PpResult& result);
// The macros in effect after the forced includes and the source (when given),
// sorted by name.
std::vector<MacroListing> collect_macros(const PpRequest& request, bool has_source,
                                         DiagnosticSink& sink);
// Convenience entries over preprocess for library users. The two
// include-dir entries search only the given -I directories, undefine
// nothing and preprocess C99 in the gcc dialect (the request's search
// paths, undefinitions, standard and dialect are replaced); the others take
// the request as it stands. Line markers: on in the *_marked entries only.
std::string preprocess_with_include_dirs(const PpRequest& request,
                                         const std::vector<std::string>& include_dirs,
                                         DiagnosticSink& sink);
PpResult preprocess_with_include_dirs_marked(const PpRequest& request,
                                             const std::vector<std::string>& include_dirs,
                                             DiagnosticSink& sink);
std::string preprocess_text(const PpRequest& request, DiagnosticSink& sink);
PpResult preprocess_marked(const PpRequest& request, DiagnosticSink& sink);
PpResult preprocess_plain(const PpRequest& request, DiagnosticSink& sink);
std::vector<MacroListing> preprocess_for_macros(const PpRequest& request, DiagnosticSink& sink);
// One -dM line without line feed.
std::string format_macro_definition(const MacroListing& m);

// Runs one source text through the text phases and the directive loop,
// appending to the run's output. With `text_stays` the caller keeps `text`
// as long as the run's tokens and macros, and a text the phases leave as it
// is goes without a copy.
void process_main_file(PpState& state, std::string_view text, std::string_view file,
                       std::uint32_t depth, bool text_stays = false);

// ---------------------------------------------------------------------------
// Text phases

std::string replace_trigraphs(std::string_view text);
// Drops CRs and backslash-newline pairs; the line ends a splice removed are
// written after the next line end, so later lines keep their numbers.
std::string splice_lines(std::string_view text);
// A block comment left open at the end runs to the end of the text; when
// `unclosed` is given it receives that comment's offset in the result (the
// place its "/*" stood), and stays untouched when every comment closes.
std::string strip_comments(std::string_view text, bool assembler,
                           std::optional<std::size_t>* unclosed = nullptr);
// Trigraphs, then splices, then comments (`unclosed` as for strip_comments).
std::string run_text_phases(std::string_view text, bool assembler,
                            std::optional<std::size_t>* unclosed);
// Whether the text phases give `text` back as it is: no trigraph, no
// splice, no comment (in C).
bool text_phases_change_nothing(std::string_view text, bool assembler);
void push_char(std::string& out, std::string_view text, std::size_t& pos);
std::pair<std::uint32_t, std::uint32_t> line_column_at(std::string_view text, std::size_t pos);
// Every __LINE__ becomes a number token viewing `line` (the caller keeps it).
std::vector<PpToken> replace_line_tokens(const std::vector<PpToken>& tokens,
                                         std::string_view line);

// C string-literal escaping of a file name (backslash and double quote).
std::string escape_file_name(std::string_view name);
std::string unescape_file_name(std::string_view text);

// ---------------------------------------------------------------------------
// Directives, conditionals, macros

void process_directives(PpState& state, const std::vector<PpToken>& tokens, std::string_view file,
                        std::uint32_t depth);
// Where the directive loop stands in a file it reads in parts.
struct DirectiveCursor {
  std::string file;  // as #line last named it
  std::uint32_t line = 1;
  bool at_line_start = true;
  // The file's first line has been claimed in the line map.
  bool resumed = false;
  // For a part that ends before the file: appends the rest of the file's
  // tokens to the part's (in place of its End), which the loop calls
  // before anything that may read on past a line end (a macro invocation,
  // _Pragma).
  std::function<void()> complete = {};
};
// The directive loop over the tokens of one part of a file, ending with
// End (a part ends at a line end unless it ends the file); the end-of-file
// checks are left to the caller.
void run_directive_loop(PpState& state, const std::vector<PpToken>& tokens, DirectiveCursor& at,
                        std::uint32_t depth);
// Writes the tokens of an active text from `from` on straight to the run's
// output (no line markers), as the directive loop would, up to the first
// one that loop must read itself: a '#' starting a line, a macro's name, a
// name the loop replaces, or a name with a universal character name.
// Returns where that token starts (the text's size when there is none);
// `line` and `at_line_start` follow the text as for the directive loop.
std::size_t write_plain_tokens(PpState& state, std::string_view text, std::size_t from,
                               std::uint32_t file_id, std::uint32_t& line, bool& at_line_start);
void define_macro(PpState& state, const std::vector<PpToken>& operand, std::string_view file,
                  std::uint32_t line);
// A conditional directive (if, ifdef, ifndef, elif, else, endif).
void handle_conditional(PpState& state, std::string_view name,
                        const std::vector<PpToken>& operand, std::string_view file,
                        std::uint32_t line);
void end_of_file_check(PpState& state, std::size_t start_depth, std::string_view file);
// Truth of an #if operand, or the evaluator's message. `file_level` replaces
// __LINE__ by `line` first.
struct EvalOutcome {
  bool value = false;
  std::optional<std::string> error;
};
// The #if rules for what expansion leaves: each identifier becomes the
// number 0 (an encoding prefix glued to the character constant after it
// stays), and the next token of a list that is not layout (white space,
// line ends, the end mark), with `pos` moved past it.
std::vector<PpToken> undefined_to_zero(std::vector<PpToken> tokens);
std::optional<std::size_t> next_value_token(const std::vector<PpToken>& tokens, std::size_t& pos);

EvalOutcome eval_if_expression(PpState& state, const std::vector<PpToken>& operand,
                               bool file_level, std::uint32_t line);

std::vector<PpToken> expand_macros(PpState& state, const std::vector<PpToken>& tokens,
                                   HideSetId hide, std::uint32_t depth);
struct CollectedArguments {
  std::vector<std::vector<PpToken>> args;
  std::size_t next = 0;
  bool closed = false;  // the closing parenthesis was found
};
CollectedArguments collect_macro_arguments(PpState& state, const std::vector<PpToken>& tokens,
                                           std::size_t start);
// Arguments are expanded one level deeper than `depth`, so nesting of
// invocations inside arguments counts against the expansion depth limit.
std::vector<PpToken> substitute_arguments(PpState& state, const MacroDef& macro,
                                          const std::vector<std::vector<PpToken>>& args,
                                          std::uint32_t depth = 0);
struct Invocation {
  std::vector<PpToken> tokens;
  std::size_t next = 0;
};
Invocation expand_file_invocation(PpState& state, const std::vector<PpToken>& tokens,
                                  std::size_t index);

// ---------------------------------------------------------------------------
// Includes

struct ReadOutcome {
  enum class Kind : std::uint8_t { NotFound, Error, Found } kind = Kind::NotFound;
  std::string error;  // for Error
  std::shared_ptr<const std::string> text;  // for Found
};

void resolve_include(PpState& state, const std::vector<PpToken>& operand,
                     std::string_view current_file, std::uint32_t line, std::uint32_t depth,
                     bool is_next);
ReadOutcome read_include_file(PpState& state, const std::string& path);
ReadOutcome load_header_cached(fs::FileSystem& fs, HeaderCache* cache,
                               const std::string& path);
// Reads bytes and decodes them as Atari ST text; the I/O error's text and
// whether it means "not there".
struct SourceRead {
  std::shared_ptr<const std::string> text;
  bool missing = false;
  std::string error;
};
SourceRead read_source_file(fs::FileSystem& fs, const std::string& path);
void open_found_file(PpState& state, const std::string& candidate,
                     std::shared_ptr<const std::string> text, std::string_view current_file,
                     std::uint32_t line, std::uint32_t depth);
void open_include(PpState& state, const std::string& canonical,
                  std::shared_ptr<const std::string> text, const std::string& display,
                  std::string_view current_file, std::uint32_t line, std::uint32_t depth);

struct GuardInfo {
  std::string guard;
  std::string skeleton;
};
std::optional<GuardInfo> analyse_include_guard(const std::vector<PpToken>& tokens);

// Entries in the process-wide tokenised-file cache (for tests and tooling).
std::size_t tokenized_cache_size();

// ---------------------------------------------------------------------------
// Built-in headers

struct BuiltinHeader {
  std::string_view name;
  std::string_view text;
};
std::optional<std::string_view> builtin_header_text(std::string_view name);
std::optional<std::string_view> freestanding_header_text(std::string_view name);
std::optional<std::string_view> hosted_header_text(std::string_view name);
const std::vector<BuiltinHeader>& builtin_headers();
const std::vector<BuiltinHeader>& freestanding_headers();
const std::vector<BuiltinHeader>& hosted_headers();

// ---------------------------------------------------------------------------
// Pragmas and predefined macros

// Handles a #pragma's significant tokens; returns its output text, if any.
std::optional<std::string> handle_pragma(PpState& state, const std::vector<PpToken>& tokens, std::string_view file,
                   std::uint32_t line);
struct PragmaOperator {
  std::size_t next = 0;
  std::string text;
};
PragmaOperator handle_pragma_operator(PpState& state, const std::vector<PpToken>& tokens,
                                      std::size_t index, std::string_view file,
                                      std::uint32_t line);
void apply_diagnostic_pragma(DiagnosticSink& sink, const std::vector<std::string_view>& words);
void set_diagnostic_level(DiagnosticSink& sink, std::string_view category, std::uint8_t level);
void push_diagnostic_state(DiagnosticSink& sink);

void define_predefined_macros(PpState& state, std::uint8_t standard, std::uint8_t dialect);
void define_builtin_macro(PpState& state, std::string_view name, std::string_view value);

}  // namespace cc_core::pp
