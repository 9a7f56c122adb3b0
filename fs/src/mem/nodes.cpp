// The nodes of the in-memory tree: making them, counting the names of a
// file, measuring, copying, printing and tearing down subtrees, and the
// metadata a node reports.
//
// Trees can be as deep as their users make them, so every walk over a
// subtree (size, copy, Debug text, destruction) keeps its own stack instead
// of recursing. A walk locks one node at a time below the node its caller
// holds, which keeps to the parent-before-child order of all locks.
#include <fmt/format.h>

#include <algorithm>

#include "mem/mem_internal.hpp"

namespace fs {

// All three times get the same instant. The link count is not touched here; it rises when a
// NodeEntry takes the buffer.
std::shared_ptr<FileBuffer> FileBuffer::make(Bytes data, SystemTime now) {
  auto f = std::make_shared<FileBuffer>();
  f->data = std::move(data);
  f->created = f->modified = f->accessed = now;
  return f;
}

std::shared_ptr<DirectoryNode> DirectoryNode::make(SystemTime now) {
  auto d = std::make_shared<DirectoryNode>();
  d->created = d->modified = d->accessed = now;
  return d;
}

// An entry stands for one name, so wrapping a file adds one to its link count. Directories and
// symlinks carry the flag too, but drop tests for a file before it counts anything.
NodeEntry::NodeEntry(MemNode node) : node_(std::move(node)), counted_(true) {
  if (node_.is_file()) node_.file()->links.fetch_add(1);
}

// The name changes hands without touching links: the source gives up counted_, so its destructor
// subtracts nothing and one name stays one name.
NodeEntry::NodeEntry(NodeEntry&& o) noexcept : node_(std::move(o.node_)), counted_(o.counted_) {
  o.counted_ = false;
}

NodeEntry& NodeEntry::operator=(NodeEntry&& o) noexcept {
  if (this != &o) {
    // Must run before node_ is overwritten, because it lowers the count of the file the entry held
    // until now. The self-move test above keeps an entry from uncounting its own file.
    drop();
    node_ = std::move(o.node_);
    counted_ = o.counted_;
    o.counted_ = false;
  }
  return *this;
}

NodeEntry::~NodeEntry() {
  drop();
}

void NodeEntry::drop() noexcept {
  if (counted_ && node_.is_file()) node_.file()->links.fetch_sub(1);
  counted_ = false;
}

DirectoryNode::~DirectoryNode() {
  // Move every subdirectory out before its entry goes, so that no
  // destructor runs inside another; a subdirectory still held elsewhere
  // (by a resolution in progress) is left to its last holder.
  std::vector<std::shared_ptr<DirectoryNode>> pending;
  auto take = [&pending](EntryMap& m) {
    for (auto& [name, e] : m) {
      // The extra reference keeps the subdirectory alive through clear(), which then destroys only
      // the entries.
      if (e.node().is_dir()) pending.push_back(e.node().dir());
    }
    m.clear();
  };
  take(entries);
  while (!pending.empty()) {
    std::shared_ptr<DirectoryNode> d = std::move(pending.back());
    pending.pop_back();
    // A count of one means d is the last holder, so its children are taken here and its own
    // destructor finds an empty map. For a chain a/b/c, destroying a takes b and emptying b takes
    // c, while the call depth stays constant.
    if (d.use_count() == 1) {
      std::unique_lock lock(d->lock);
      take(d->entries);
    }
  }
}

// Sums the bytes of the files below dir, which the caller must have locked. With mark_removed each
// directory is flagged while its lock is held, so a writer that reached it earlier and locks it
// later can see that it has left the tree. A file with two names in the subtree is added once for
// each.
std::uint64_t subtree_size(const DirectoryNode& dir, bool mark_removed) {
  std::uint64_t total = 0;
  std::vector<std::shared_ptr<DirectoryNode>> pending;
  auto scan = [&](const DirectoryNode& d) {
    if (mark_removed) d.removed.store(true);
    for (const auto& [name, e] : d.entries) {
      const MemNode& n = e.node();
      if (n.is_file()) {
        std::shared_lock lock(n.file()->lock);
        total += n.file()->data.size();
      } else if (n.is_dir()) {
        pending.push_back(n.dir());
      }
    }
  };
  scan(dir);  // the caller holds dir's lock
  while (!pending.empty()) {
    std::shared_ptr<DirectoryNode> d = std::move(pending.back());
    pending.pop_back();
    // Declared after d, so it is released before the reference to d goes; the mutex lives inside
    // the node.
    std::shared_lock lock(d->lock);
    scan(*d);
  }
  return total;
}

// Takes the node's lock itself, so the caller must not hold it; read_dir holds only the parent's.
// The now argument matters for symlinks alone, which store no times.
FsMetadata mem_metadata(const MemNode& node, SystemTime now, bool own_handle) {
  FsMetadata m;
  if (node.is_file()) {
    const FileBuffer& f = *node.file();
    std::shared_lock lock(f.lock);
    m.permissions = {f.mode, f.readonly};
    m.len = f.data.size();
    m.modified = f.modified;
    m.accessed = f.accessed;
    m.created = f.created;
    std::uint64_t count = f.links.load() + f.handles.load();
    // A caller asking through its own open handle leaves that handle out. One name and two handles
    // give 3, or 2 with own_handle; the test for zero keeps the unsigned count from wrapping.
    m.nlink = own_handle && count > 0 ? count - 1 : count;
    m.changed = f.modified;
    m.dos_attributes = f.dos_attributes;
    m.dos_attributes.readonly = f.readonly;
    m.file_type = FsFileType::file();
    m.readonly = f.readonly;
  } else if (node.is_dir()) {
    const DirectoryNode& d = *node.dir();
    std::shared_lock lock(d.lock);
    m.permissions = {d.mode, d.dos_attributes.readonly};
    m.len = 0;
    m.modified = d.modified;
    m.accessed = d.accessed;
    m.created = d.created;
    std::uint64_t dirs = 0;
    for (const auto& [name, e] : d.entries) dirs += e.node().is_dir() ? 1 : 0;
    // Follows the Unix convention: the directory's name, its own "." and the ".." of each
    // subdirectory. Three subdirectories and any number of files give 5.
    m.nlink = 2 + dirs;
    m.changed = d.modified;
    m.dos_attributes = d.dos_attributes;
    m.file_type = FsFileType::dir();
    m.readonly = d.dos_attributes.readonly;
  } else {
    m.permissions = {0777, false};
    m.len = 0;
    m.modified = m.accessed = m.created = m.changed = now;
    m.nlink = 1;
    m.dos_attributes = DosAttributes{};
    m.file_type = FsFileType::symlink();
    m.readonly = false;
  }
  m.dev = 0;
  m.ino = 0;
  return m;
}

namespace mem_detail {

std::string debug_file_buffer(const FileBuffer& f) {
  std::shared_lock lock(f.lock);
  return fmt::format(
      "FileBuffer {{ data: [..{} bytes], readonly: {}, mode: {}, created: {}, modified: {}, "
      "accessed: {}, dos_attributes: {} }}",
      f.data.size(), f.readonly, f.mode, fs::debug(f.created), fs::debug(f.modified),
      fs::debug(f.accessed), fs::debug(f.dos_attributes));
}

namespace {

using SortedEntries = std::vector<std::pair<std::string, MemNode>>;

// Opens a directory's text and returns its entries (sorted) and closing text.
std::pair<SortedEntries, std::string> open_dir(const DirectoryNode& d, std::string& out) {
  // The entries are copied under the lock, so it can be released before any child is visited. The
  // copies also keep the children alive if they are removed meanwhile.
  std::shared_lock lock(d.lock);
  SortedEntries entries;
  entries.reserve(d.entries.size());
  for (const auto& [name, e] : d.entries) entries.emplace_back(name, e.node());
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  out += "DirectoryNode { entries: {";
  std::string tail =
      fmt::format("}}, mode: {}, created: {}, modified: {}, accessed: {}, dos_attributes: {} }}",
                  d.mode, fs::debug(d.created), fs::debug(d.modified), fs::debug(d.accessed),
                  fs::debug(d.dos_attributes));
  return {std::move(entries), std::move(tail)};
}

}  // namespace

std::string debug_tree(const DirectoryNode& root) {
  struct Frame {
    std::shared_ptr<DirectoryNode> keep;
    SortedEntries entries;
    std::string tail;
    std::size_t next = 0;
  };
  std::string out;
  std::vector<Frame> stack;
  {
    auto [entries, tail] = open_dir(root, out);
    stack.push_back({nullptr, std::move(entries), std::move(tail)});
  }
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.entries.size()) {
      out += top.tail;
      stack.pop_back();
      // Closes the "Directory(" that the parent frame wrote; the root was opened without one.
      if (!stack.empty()) out += ')';
      continue;
    }
    if (top.next > 0) out += ", ";
    // Copies the pair and advances next first, because the push_back below may move the frames and
    // leave top dangling.
    auto [name, node] = top.entries[top.next++];
    out += debug_str(name);
    out += ": ";
    if (node.is_file()) {
      out += "File(" + debug_file_buffer(*node.file()) + ")";
    } else if (node.is_symlink()) {
      out += "Symlink(" + debug_str(node.target()) + ")";
    } else {
      out += "Directory(";
      auto [entries, tail] = open_dir(*node.dir(), out);
      stack.push_back({node.dir(), std::move(entries), std::move(tail)});
    }
  }
  return out;
}

// The caller holds src_root's lock.
void copy_tree(const DirectoryNode& src_root, DirectoryNode& dst_root) {
  struct Job {
    std::shared_ptr<DirectoryNode> src;  // null for the root, which the caller holds
    DirectoryNode* dst;
  };
  std::vector<Job> pending{{nullptr, &dst_root}};
  while (!pending.empty()) {
    Job job = std::move(pending.back());
    pending.pop_back();
    const DirectoryNode& src = job.src ? *job.src : src_root;
    std::shared_lock lock(src.lock, std::defer_lock);
    // The root is already locked by the caller, and a shared_mutex must not be locked twice by one
    // thread.
    if (job.src) lock.lock();
    for (const auto& [name, e] : src.entries) {
      const MemNode& n = e.node();
      if (n.is_file()) {
        const FileBuffer& f = *n.file();
        // Each name gets a buffer of its own, so two hard links in the source become two
        // independent files. Link and handle counts are not copied; the new entry counts its own
        // name.
        auto copy = std::make_shared<FileBuffer>();
        std::shared_lock flock(f.lock);
        copy->data = f.data;
        copy->readonly = f.readonly;
        copy->mode = f.mode;
        copy->created = f.created;
        copy->modified = f.modified;
        copy->accessed = f.accessed;
        copy->dos_attributes = f.dos_attributes;
        job.dst->entries.emplace(name, NodeEntry(MemNode{copy}));
      } else if (n.is_dir()) {
        const DirectoryNode& d = *n.dir();
        auto copy = std::make_shared<DirectoryNode>();
        {
          std::shared_lock dlock(d.lock);
          copy->mode = d.mode;
          copy->created = d.created;
          copy->modified = d.modified;
          copy->accessed = d.accessed;
          copy->dos_attributes = d.dos_attributes;
        }
        job.dst->entries.emplace(name, NodeEntry(MemNode{copy}));
        // The raw pointer stays valid because the entry just added owns the copy. This relies on
        // dst_root starting without these names, since emplace would keep an existing entry and
        // discard the new one.
        pending.push_back({n.dir(), copy.get()});
      } else {
        job.dst->entries.emplace(name, NodeEntry(MemNode{SymlinkNode{n.target()}}));
      }
    }
  }
}

// Returns an empty string for well-formed input, otherwise a message about the first bad sequence.
std::string utf8_error(std::span<const std::uint8_t> s) {
  auto cont = [&](std::size_t j, std::uint8_t lo = 0x80, std::uint8_t hi = 0xBF) {
    return s[j] >= lo && s[j] <= hi;
  };
  std::size_t i = 0;
  while (i < s.size()) {
    std::uint8_t b = s[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    // C0 and C1 could only start overlong forms, and F5 upwards would pass U+10FFFF, so they get
    // width 0 like a stray continuation byte.
    std::size_t width = (b >= 0xC2 && b <= 0xDF)   ? 2
                        : (b >= 0xE0 && b <= 0xEF) ? 3
                        : (b >= 0xF0 && b <= 0xF4) ? 4
                                                   : 0;
    std::uint8_t lo = 0x80, hi = 0xBF;
    // The second byte has a narrower range after four lead bytes: E0 and F0 would otherwise allow
    // overlong forms, ED surrogates, and F4 values above U+10FFFF.
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
    std::size_t bad_len = 0;  // 0: well formed
    bool incomplete = false;
    if (width == 0) {
      bad_len = 1;
    } else {
      for (std::size_t k = 1; k < width; ++k) {
        if (i + k >= s.size()) {
          incomplete = true;
          break;
        }
        bool ok = k == 1 ? cont(i + k, lo, hi) : cont(i + k);
        if (!ok) {
          // Counts the bytes that were good before the failure: E2 82 28 reports 2 bytes, E2 28
          // reports 1. Input ending after E2 82 is reported as incomplete instead.
          bad_len = k;
          break;
        }
      }
    }
    if (incomplete) return fmt::format("incomplete utf-8 byte sequence from index {}", i);
    if (bad_len) return fmt::format("invalid utf-8 sequence of {} bytes from index {}", bad_len, i);
    i += width;
  }
  return {};
}

}  // namespace mem_detail
}  // namespace fs
