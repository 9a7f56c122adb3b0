// The fault injector of the in-memory file system.
//
// Rules are tried in the order they were added; a rule's hit count is
// atomic, so rules are matched under the read lock of the list. The byte
// count and the capacity each have their own lock, capacity before count.
#include <fmt/format.h>

#include "fs/path.hpp"
#include "mem/mem_internal.hpp"

namespace fs {

std::string_view name(FaultOp op) {
  switch (op) {
    case FaultOp::Read:
      return "Read";
    case FaultOp::Write:
      return "Write";
    case FaultOp::Open:
      return "Open";
    case FaultOp::CreateDir:
      return "CreateDir";
    case FaultOp::Delete:
      return "Delete";
    case FaultOp::Metadata:
      return "Metadata";
    case FaultOp::All:
      return "All";
  }
  return "All";
}

// Matches the whole text, with "*" for any run of characters, the empty run included, and "?" for
// exactly one. "/" is not special, so "*" also runs across directories. On a mismatch the search
// returns to the latest "*" and lets it take one character more, which needs no recursion.
bool fault_pattern_matches(std::string_view pat, std::string_view text) {
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    // The star is tested before the plain comparison, so a "*" in the pattern is a wildcard even
    // where the text holds a "*" too.
    if (p < pat.size() && pat[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pat.size() && (pat[p] == '?' || pat[p] == text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      // For "*.txt" on "a.b.txt", the "." after "a" matches but "b" does not match "t", so the
      // star grows to "a." and then "a.b", after which ".txt" fits.
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  return p == pat.size();
}

namespace {

std::string_view without_leading_slashes(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  return s;
}

bool rule_matches(const FaultRule& r, std::string_view text) {
  if (r.pattern.empty() || fault_pattern_matches(r.pattern, text)) return true;
  return fault_pattern_matches(without_leading_slashes(r.pattern), without_leading_slashes(text));
}

bool fires(const FaultTrigger& t, std::uint64_t before) {
  switch (t.kind) {
    case FaultTrigger::Kind::Always:
      return true;
    case FaultTrigger::Kind::OnNth:
      // The hit count from before this access starts at 0 while n counts from 1: with n = 3 the
      // rule fires when before is 2.
      return before + 1 == t.n;
    case FaultTrigger::Kind::Once:
      return before == 0;
  }
  return false;
}

}  // namespace

IoResult<void> FaultInjector::check_fault(std::string_view path, FaultOp op) const {
  std::shared_lock lock(rules_lock_);
  if (rules_.empty()) return base::ok;
  std::string text = path_as_text(path);
  for (const auto& rule : rules_) {
    if (rule->op != FaultOp::All && rule->op != op) continue;
    if (!rule_matches(*rule, text)) continue;
    // A matching access counts as a hit even when the trigger does not fire. Rules after one that
    // fires are not reached, so their counts stay put. As fetch_add gives each thread its own
    // number, Once fires for a single caller even when several match together.
    std::uint64_t before = rule->hits.fetch_add(1);
    if (!fires(rule->trigger, before)) continue;
    // An OS code takes precedence over the rule's kind and message.
    if (rule->os_code) return base::err(IoError::from_os(*rule->os_code));
    return base::err(IoError(rule->kind, fmt::format("Injected fault: op={}, path='{}', kind={}",
                                                     name(op), text, name(rule->kind))));
  }
  return base::ok;
}

IoResult<void> FaultInjector::check_capacity(std::uint64_t additional) const {
  std::shared_lock cap_lock(capacity_lock_);
  if (!capacity_) return base::ok;
  std::shared_lock used_lock(used_lock_);
  const std::uint64_t c = *capacity_, u = used_;
  // Comparing with the room left avoids overflow in u + additional. The test u > c must come
  // first, since the capacity can be set below the bytes in use and c - u would wrap. With c = 100
  // and u = 90, 10 more bytes pass and 11 fail.
  if (u > c || additional > c - u) {
    return base::err(IoError(
        IoErrorKind::StorageFull,
        fmt::format(
            "Injected disk full: capacity limit {} bytes exceeded (currently {} + {} bytes)", c, u,
            additional)));
  }
  return base::ok;
}

void FaultInjector::charge(std::uint64_t n) {
  std::unique_lock lock(used_lock_);
  used_ += n;
}

void FaultInjector::release(std::uint64_t n) {
  std::unique_lock lock(used_lock_);
  // The count stops at zero instead of wrapping, for instance when set_used has lowered it before
  // the release.
  used_ = n > used_ ? 0 : used_ - n;
}

void FaultInjector::set_used(std::uint64_t n) {
  std::unique_lock lock(used_lock_);
  used_ = n;
}

void FaultInjector::set_capacity(std::optional<std::uint64_t> n) {
  std::unique_lock lock(capacity_lock_);
  capacity_ = n;
}

void FaultInjector::clear() {
  {
    // This lock ends with its block, so none of the three locks is held while the next is taken.
    std::unique_lock lock(rules_lock_);
    rules_.clear();
  }
  set_capacity(std::nullopt);
  set_used(0);
}

void FaultInjector::add_rule(FaultRule rule) {
  std::unique_lock lock(rules_lock_);
  // Each rule has its own allocation, so growing the list moves only pointers and the atomic hit
  // counts stay in place.
  rules_.push_back(std::make_unique<FaultRule>(rule));
}

std::uint64_t FaultInjector::used() const {
  std::shared_lock lock(used_lock_);
  return used_;
}

std::optional<std::uint64_t> FaultInjector::capacity() const {
  std::shared_lock lock(capacity_lock_);
  return capacity_;
}

std::uint64_t FaultInjector::hits(std::size_t i) const {
  std::shared_lock lock(rules_lock_);
  // The index follows the order in which rules were added; one past the end reads as 0 hits.
  return i < rules_.size() ? rules_[i]->hits.load() : 0;
}

}  // namespace fs
