// The run state's small services: interned macro names for hide sets, the
// texts the run's tokens view, file ids of the line map, and the shared
// include-text cache.
#include <boost/unordered/hash_traits.hpp>

#include <functional>
#include <memory>
#include <new>

#include "cc-core/pp.hpp"

namespace cc_core::pp {

static_assert(alignof(std::string_view) <= 8 && sizeof(std::uint32_t) * 2 == 8,
              "the names of a hide set follow its 8-byte header");

HideSet::Block* HideSet::allocate(std::uint32_t capacity) {
  void* raw = ::operator new(sizeof(Block) + capacity * sizeof(std::string_view));
  Block* b = new (raw) Block{0, capacity};
  return b;
}

void HideSet::release() {
  if (block_) ::operator delete(block_);
  block_ = nullptr;
}

HideSet::HideSet(const HideSet& o) {
  if (o.empty()) return;
  block_ = allocate(o.block_->size);
  std::uninitialized_copy(o.begin(), o.end(), names());
  block_->size = o.block_->size;
}

HideSet& HideSet::operator=(const HideSet& o) {
  if (this != &o) {
    HideSet copy(o);
    *this = std::move(copy);
  }
  return *this;
}

HideSet& HideSet::operator=(HideSet&& o) noexcept {
  if (this != &o) {
    release();
    block_ = o.block_;
    o.block_ = nullptr;
  }
  return *this;
}

HideSet::~HideSet() { release(); }

void HideSet::push_back(std::string_view name) {
  if (!block_ || block_->size == block_->capacity) {
    const std::uint32_t size = block_ ? block_->size : 0;
    Block* grown = allocate(size < 2 ? 4 : size * 2);
    if (block_) std::uninitialized_copy(begin(), end(), reinterpret_cast<std::string_view*>(grown + 1));
    grown->size = size;
    release();
    block_ = grown;
  }
  new (names() + block_->size) std::string_view(name);
  ++block_->size;
}

std::size_t TransparentHash::operator()(std::string_view s) const noexcept {
  return boost::hash<std::string_view>()(s);
}

std::string_view PpState::keep_file_text(std::string text) {
  // A deque never moves its elements, so a short text's inline bytes stay put.
  return file_texts_.emplace_back(std::move(text));
}

std::vector<PpToken> PpState::scan_kept(std::string_view text) {
  auto scan = scan_pp_tokens(keep(text));
  made_.absorb(std::move(scan.spellings));
  if (!scan.tokens.empty() && scan.tokens.back().kind == PpTokenKind::End) scan.tokens.pop_back();
  return std::move(scan.tokens);
}

std::uint32_t PpState::file_id(std::string_view name) {
  auto it = file_ids_.find(std::string(name));
  if (it != file_ids_.end()) return it->second;
  auto id = static_cast<std::uint32_t>(line_map.files.size());
  line_map.files.emplace_back(name);
  file_ids_.emplace(std::string(name), id);
  return id;
}

std::optional<std::pair<std::string_view, std::uint32_t>> LineMap::lookup(
    std::uint32_t line) const {
  if (line == 0 || line > lines.size()) return std::nullopt;
  const auto& o = lines[line - 1];
  if (o.file >= files.size()) return std::nullopt;
  return std::pair<std::string_view, std::uint32_t>{files[o.file], o.line};
}

SearchPaths search_paths_from_include_dirs(const std::vector<std::string>& dirs) {
  SearchPaths p;
  p.include_dirs = dirs;
  return p;
}

}  // namespace cc_core::pp
