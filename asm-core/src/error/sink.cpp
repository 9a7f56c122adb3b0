// The diagnostic sink and the source map.
//
// Below the 2000-record limit a record costs one append: keys are built
// only once deduplication has started (the first time the limit is met, or
// when a fold brings overflow keys in). Past the limit only distinct
// diagnostics are counted, in a key set that itself stops growing at 2000.
#include <algorithm>
#include <cstring>
#include <limits>

#include "asm-core/diagnostic.hpp"

namespace asm_core {

// Collects diagnostics in a sink with a bounded record list, and turns text offsets into file,
// line and column. The report functions build a record and pass it to emit, which appends it,
// drops it as a repeat or hands its key to the overflow count. An empty seen_keys set is the mark
// that deduplication has not started, so any code that tests that set must first seed it from the
// stored records. Merging and absorbing replay another sink's records through emit and then fold
// in its overflow keys and counters. The source map half relies on segments added in rising order
// of start.
std::size_t DedupeKeyHash::operator()(const DedupeKey& k) const {
  std::uint64_t h = k.message_hash;
  h ^= (std::uint64_t{k.start} << 16) ^ (std::uint64_t{k.severity} << 8) ^ k.category;
  h *= 0x9E3779B97F4A7C15ULL;
  return static_cast<std::size_t>(h ^ (h >> 29));
}

namespace error {
namespace {

constexpr std::uint32_t kMax32 = std::numeric_limits<std::uint32_t>::max();

// b must lie between 1 and 63: with 0 the right shift would be by 64, which is undefined for a
// 64-bit value.
std::uint64_t rotl(std::uint64_t x, int b) {
  return (x << b) | (x >> (64 - b));
}

void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
  v0 += v1;
  v1 = rotl(v1, 13);
  v1 ^= v0;
  v0 = rotl(v0, 32);
  v2 += v3;
  v3 = rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = rotl(v1, 17);
  v1 ^= v2;
  v2 = rotl(v2, 32);
}

// SipHash-1-3, keys 0, over the bytes of data.
std::uint64_t siphash13(const std::uint8_t* data, std::size_t len) {
  std::uint64_t v0 = 0x736f6d6570736575ULL;
  std::uint64_t v1 = 0x646f72616e646f6dULL;
  std::uint64_t v2 = 0x6c7967656e657261ULL;
  std::uint64_t v3 = 0x7465646279746573ULL;
  // Length rounded down to whole 8-byte blocks: 13 bytes give 8, leaving 5 for the tail.
  const std::size_t full = len & ~std::size_t{7};
  for (std::size_t i = 0; i < full; i += 8) {
    std::uint64_t m = 0;
    // Assembles the block little-endian from its bytes, so the hash is the same on any host byte
    // order and the data needs no alignment.
    for (int j = 7; j >= 0; --j) m = (m << 8) | data[i + j];
    v3 ^= m;
    sip_round(v0, v1, v2, v3);
    v0 ^= m;
  }
  // The last block carries the length, modulo 256, in its top byte and the up to seven leftover
  // bytes below it, so it is mixed in even when the tail is empty.
  std::uint64_t b = static_cast<std::uint64_t>(len) << 56;
  for (std::size_t j = 0; j < len - full; ++j) b |= std::uint64_t{data[full + j]} << (8 * j);
  v3 ^= b;
  sip_round(v0, v1, v2, v3);
  v0 ^= b;
  v2 ^= 0xff;
  for (int i = 0; i < 3; ++i) sip_round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

bool is_redef_error(const AsmDiagnostic& d) {
  return d.severity == 0 && d.category == DiagnosticCategory::SymbolRedef;
}

// Must agree with the record overload above, since the redefinition counts are taken from keys as
// well as from records.
bool is_redef_error(const DedupeKey& k) {
  return k.severity == 0 &&
         k.category == static_cast<std::uint8_t>(DiagnosticCategory::SymbolRedef);
}

// Compares before adding, so the sum cannot wrap: a base that would carry an offset past the
// 32-bit range pins it to the maximum.
std::uint32_t add_saturating(std::uint32_t a, std::uint32_t b) {
  return a > kMax32 - b ? kMax32 : a + b;
}

// Counts one dropped distinct diagnostic (step 6 of emission).
void count_overflow(AsmDiagnosticSink& sink, const DedupeKey& key, bool redef) {
  if (sink.overflow_keys.contains(key)) return;
  // With the key set full, repeats can no longer be recognised, so a rising start offset stands in
  // for "new". With the maximum at 500, a diagnostic at 600 is counted and moves the maximum to
  // 600; a second one at 600 is not. These counts go into capped as well, because they have no key
  // that a later merge could compare.
  if (sink.overflow_keys.size() >= kSinkLimit) {
    if (key.start > sink.suppressed_max_start) {
      sink.suppressed_max_start = key.start;
      ++sink.capped;
      ++sink.suppressed;
      if (redef) ++sink.suppressed_symbol_redef;
    }
    return;
  }
  sink.overflow_keys.insert(key);
  sink.suppressed_max_start = std::max(sink.suppressed_max_start, key.start);
  ++sink.suppressed;
  if (redef) ++sink.suppressed_symbol_redef;
}

// A key carries no file or end offset to rebuild a record from, so a folded key is counted and not
// stored, even if the record list has room.
void fold_overflow_key(AsmDiagnosticSink& sink, DedupeKey key) {
  // Without this seeding, a diagnostic that is already stored would not be found in seen_keys and
  // would be counted as suppressed too.
  if (!sink.records.empty() && sink.seen_keys.empty()) dedupe_stored(sink);
  if (sink.seen_keys.contains(key) || sink.overflow_keys.contains(key)) return;
  const bool redef = is_redef_error(key);
  count_overflow(sink, key, redef);
}

}  // namespace

// Hashes the bytes followed by a 0xFF terminator: "ab" is hashed as the three bytes 61 62 FF.
std::uint64_t message_hash(std::string_view message) {
  std::string bytes(message);
  bytes.push_back(static_cast<char>(0xFF));
  return siphash13(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// File and end offset are not part of the key, so two records that differ only in those count as
// the same diagnostic.
DedupeKey dedupe_key(const AsmDiagnostic& d) {
  return DedupeKey{d.start, d.severity, static_cast<std::uint8_t>(d.category),
                   message_hash(d.message), d.message};
}

AsmDiagnosticSink new_sink(const SeverityPolicy& policy) {
  AsmDiagnosticSink sink;
  sink.policy = policy;
  return sink;
}

// Keeps the first of each set of equal records in its original order and leaves seen_keys filled,
// which switches the sink from plain appending to checked appending.
void dedupe_stored(AsmDiagnosticSink& sink) {
  std::vector<AsmDiagnostic> kept;
  kept.reserve(sink.records.size());
  for (auto& r : sink.records) {
    // The key takes its own data from the record first; the record is moved away only after the
    // insert has succeeded.
    if (sink.seen_keys.insert(dedupe_key(r)).second) kept.push_back(std::move(r));
  }
  sink.records = std::move(kept);
}

void emit(AsmDiagnosticSink& sink, AsmDiagnostic record) {
  // The flags are set before any dropping, so an error that turns out to be a repeat or over the
  // limit still marks the sink as failed.
  if (record.is_error()) {
    sink.has_errors = true;
    if (record.category == DiagnosticCategory::SymbolRedef) sink.has_symbol_redef_error = true;
  }
  if (sink.records.size() < kSinkLimit && sink.seen_keys.empty()) {
    sink.records.push_back(std::move(record));
    return;
  }
  // Reached when the limit is first met. Removing repeats can free slots: 2000 records with 300
  // repeats shrink to 1700, and the new record is then stored below.
  if (sink.seen_keys.empty() && !sink.records.empty()) dedupe_stored(sink);
  DedupeKey key = dedupe_key(record);
  if (sink.seen_keys.contains(key)) return;
  if (sink.records.size() < kSinkLimit) {
    sink.seen_keys.insert(std::move(key));
    sink.records.push_back(std::move(record));
    return;
  }
  count_overflow(sink, key, is_redef_error(record));
}

void emit_all(AsmDiagnosticSink& sink, const std::vector<AsmDiagnostic>& records) {
  // The bulk append below bypasses emit, so the flags have to be raised here.
  for (const auto& r : records) {
    if (r.is_error()) {
      sink.has_errors = true;
      if (r.category == DiagnosticCategory::SymbolRedef) sink.has_symbol_redef_error = true;
    }
  }
  if (!sink.seen_keys.empty()) {
    for (const auto& r : records) emit(sink, r);
  } else {
    // No limit is checked on this path; the list may grow past it, and the next emit that finds it
    // full starts deduplication.
    sink.records.insert(sink.records.end(), records.begin(), records.end());
  }
}

void merge_sink(AsmDiagnosticSink& sink, AsmDiagnosticSink other) {
  sink.has_errors |= other.has_errors;
  sink.has_symbol_redef_error |= other.has_symbol_redef_error;
  // A local key set filters repeats between the two sinks without filling sink.seen_keys, so the
  // target can stay in its cheap appending mode.
  DedupeKeySet present;
  for (const auto& r : sink.records) present.insert(dedupe_key(r));
  for (auto& r : other.records) {
    if (!present.insert(dedupe_key(r)).second) continue;
    emit(sink, std::move(r));
  }
  for (const auto& key : other.overflow_keys) fold_overflow_key(sink, key);
  // Capped diagnostics have no keys, so overlap between the sinks cannot be told. The larger count
  // is taken instead of the sum: 3 here and 5 there raises capped to 5 and suppressed by 2.
  if (other.capped > sink.capped) {
    sink.suppressed += other.capped - sink.capped;
    sink.capped = other.capped;
  }
  sink.suppressed_max_start = std::max(sink.suppressed_max_start, other.suppressed_max_start);
}

// Takes over diagnostics whose offsets are relative to a text that begins at base in this sink's
// text; other is left unchanged.
void absorb_shifted(AsmDiagnosticSink& sink, const AsmDiagnosticSink& other, std::uint32_t base) {
  for (const auto& r : other.records) {
    AsmDiagnostic copy = r;
    copy.start = add_saturating(copy.start, base);
    copy.end = add_saturating(copy.end, base);
    // Compares every listed field, including file and end, by a linear scan, because seen_keys may
    // still be empty at this point.
    const bool stored = std::any_of(sink.records.begin(), sink.records.end(), [&](const auto& s) {
      return s.severity == copy.severity && s.category == copy.category && s.start == copy.start &&
             s.end == copy.end && s.file == copy.file && s.message == copy.message;
    });
    if (!stored) emit(sink, std::move(copy));
  }
  sink.has_errors |= other.has_errors;
  sink.has_symbol_redef_error |= other.has_symbol_redef_error;
  for (const auto& key : other.overflow_keys) {
    DedupeKey shifted = key;
    shifted.start = add_saturating(shifted.start, base);
    fold_overflow_key(sink, std::move(shifted));
  }
  // The capped count is added only if its furthest diagnostic, once shifted, lies beyond what this
  // sink has counted. With 900 there, a base of 100 and a maximum of 800 here, 1000 is beyond 800
  // and the whole count is added.
  if (other.capped != 0) {
    const std::uint32_t c = add_saturating(other.suppressed_max_start, base);
    if (c > sink.suppressed_max_start) {
      sink.suppressed_max_start = c;
      sink.suppressed += other.capped;
      sink.capped += other.capped;
    }
  }
}

// Drops everything except redefinition errors, then rebuilds the counters from what remains. The
// capped count goes to zero because it has no keys from which to tell its categories.
void keep_symbol_redef_errors(AsmDiagnosticSink& sink) {
  std::erase_if(sink.records, [](const AsmDiagnostic& d) { return !is_redef_error(d); });
  boost::unordered::erase_if(sink.seen_keys, [](const DedupeKey& k) { return !is_redef_error(k); });
  boost::unordered::erase_if(sink.overflow_keys,
                             [](const DedupeKey& k) { return !is_redef_error(k); });
  sink.capped = 0;
  std::uint32_t max_start = 0;
  for (const auto& k : sink.overflow_keys) max_start = std::max(max_start, k.start);
  sink.suppressed_max_start = max_start;
  sink.suppressed = sink.overflow_keys.size();
  sink.suppressed_symbol_redef = sink.overflow_keys.size();
  const bool any = !sink.records.empty() || !sink.overflow_keys.empty();
  sink.has_errors = any;
  sink.has_symbol_redef_error = any;
}

void dedupe_exact(std::vector<AsmDiagnostic>& records) {
  DedupeKeySet keys;
  std::vector<AsmDiagnostic> kept;
  kept.reserve(records.size());
  for (auto& r : records) {
    if (keys.insert(dedupe_key(r)).second) kept.push_back(std::move(r));
  }
  records = std::move(kept);
}

// Compares by resolved position and file instead of by offset, so records from different offsets
// merge when they show the same file, line and column with equal text, severity and category. Line
// and column must therefore be filled in beforehand.
void dedupe_resolved(std::vector<AsmDiagnostic>& records) {
  struct Key {
    std::string file, message;
    std::uint32_t line, column;
    std::uint8_t severity, category;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      std::size_t h = std::hash<std::string>()(k.file) * 31 + std::hash<std::string>()(k.message);
      return h ^ (std::size_t{k.line} << 20) ^ (std::size_t{k.column} << 8) ^ k.severity ^
             (std::size_t{k.category} << 3);
    }
  };
  boost::unordered_flat_set<Key, KeyHash> keys;
  std::vector<AsmDiagnostic> kept;
  kept.reserve(records.size());
  for (auto& r : records) {
    // The key copies both strings, so the record is still whole when it is moved into the kept
    // list.
    Key k{r.file, r.message, r.line, r.column, r.severity, static_cast<std::uint8_t>(r.category)};
    if (keys.insert(std::move(k)).second) kept.push_back(std::move(r));
  }
  records = std::move(kept);
}

void push_record(std::vector<AsmDiagnostic>& records, AsmDiagnostic record) {
  records.push_back(std::move(record));
}

void report_error(AsmDiagnosticSink& sink, DiagnosticCategory category, std::string_view file,
                  std::uint32_t start, std::uint32_t end, std::string_view message) {
  emit(sink, make_error(category, file, start, end, message));
}
void report_error_owned(AsmDiagnosticSink& sink, DiagnosticCategory category, std::string_view file,
                        std::uint32_t start, std::uint32_t end, std::string message) {
  emit(sink, make_error_owned(category, file, start, end, std::move(message)));
}
void report_warning(AsmDiagnosticSink& sink, DiagnosticCategory category, std::string_view file,
                    std::uint32_t start, std::uint32_t end, std::string_view message) {
  emit(sink, make_warning(category, file, start, end, message));
}
void report_by_policy(AsmDiagnosticSink& sink, DiagnosticCategory category, std::string_view file,
                      std::uint32_t start, std::uint32_t end, std::string_view message) {
  report_by_policy_owned(sink, category, file, start, end, std::string(message));
}
void report_by_policy_owned(AsmDiagnosticSink& sink, DiagnosticCategory category,
                            std::string_view file, std::uint32_t start, std::uint32_t end,
                            std::string message) {
  // Level 0 returns before emit, so a silenced category sets no error flag and adds to no count.
  const std::uint8_t level = sink.policy[static_cast<std::size_t>(category)];
  if (level == 0) return;
  if (level == 1) {
    emit(sink, make_warning_owned(category, file, start, end, std::move(message)));
  } else {
    emit(sink, make_error_owned(category, file, start, end, std::move(message)));
  }
}

// Segments must be added in rising order of start, because segment_index runs a binary search over
// them.
void add_segment(SourceMap& map, std::uint32_t start, std::string_view file,
                 std::uint32_t first_line) {
  map.segments.push_back(SourceSegment{std::string(file), start, first_line});
}

namespace {
// Finds the last segment that starts at or before the offset. With starts 0, 100 and 250, offset
// 100 gives index 1; an offset before the first segment gives 0. The map must not be empty, which
// both callers check first.
std::size_t segment_index(const SourceMap& map, std::uint32_t offset) {
  const auto& s = map.segments;
  auto it =
      std::upper_bound(s.begin(), s.end(), offset,
                       [](std::uint32_t off, const SourceSegment& seg) { return off < seg.start; });
  const std::size_t n = static_cast<std::size_t>(it - s.begin());
  return n == 0 ? 0 : n - 1;
}
}  // namespace

std::optional<std::string> file_name_at(const SourceMap& map, std::uint32_t offset) {
  if (map.segments.empty()) return std::nullopt;
  return map.segments[segment_index(map, offset)].file;
}

std::pair<std::uint32_t, std::uint32_t> line_col(std::string_view text, std::uint32_t offset) {
  const std::size_t m = std::min<std::size_t>(offset, text.size());
  std::uint32_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < m; ++i) {
    const char c = text[i];
    bool brk = false;
    if (c == '\n') {
      brk = true;
    } else if (c == '\r') {
      // A carriage return breaks the line only when no line feed follows, so a CR LF pair counts
      // once, at the line feed.
      brk = i + 1 >= text.size() || text[i + 1] != '\n';
    }
    if (brk) {
      ++line;
      line_start = i + 1;
    }
  }
  if (line_start == text.size()) return {line, 1};
  std::uint32_t column = 1;
  for (std::size_t i = line_start; i < m; ++i) {
    // Skips UTF-8 continuation bytes, so columns count characters: a two-byte letter advances the
    // column by one.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
  }
  return {line, column};
}

ResolvedPosition resolve_position(const SourceMap& map, std::string_view text,
                                  std::uint32_t offset) {
  if (map.segments.empty()) {
    auto [l, c] = line_col(text, offset);
    return {std::string(), l, c};
  }
  const SourceSegment& seg = map.segments[segment_index(map, offset)];
  std::string_view slice;
  // If the segment starts past the text or inside a multi-byte character, the slice stays empty
  // and the position comes out as the segment's first line, column 1.
  if (seg.start < text.size() && (static_cast<unsigned char>(text[seg.start]) & 0xC0) != 0x80) {
    slice = text.substr(seg.start);
  }
  const std::uint32_t rel = offset > seg.start ? offset - seg.start : 0;
  auto [l, c] = line_col(slice, rel);
  // l counts from 1 within the segment, hence the minus 1: with first_line 40, the slice's third
  // line is reported as 42.
  return {seg.file, seg.first_line + l - 1, c};
}

}  // namespace error
}  // namespace asm_core
