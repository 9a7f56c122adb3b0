// The in-memory file system.
//
// A MemFs is a tree of directory, file and link nodes behind the FileSystem
// interface. Every directory and every file has its own reader-writer lock;
// locks go from parent to child, so an operation holds at most a chain of
// ancestors at once. rename and hard_link also take the namespace mutex,
// which keeps directories where they are while they work out which
// directories to lock. Names are stored in the flavour's normal form, and a
// drive such as "C:" is an ordinary directory of the root.
//
// A MemFs value is a handle: copies share the tree, the current directory,
// the fault injector, the clock and the namespace mutex. deep_copy makes an
// independent file system.
//
// Every operation consults the FaultInjector, which can refuse operations by
// path pattern and limit the bytes all files may hold together.
#pragma once

#include <atomic>
#include <boost/unordered/unordered_flat_map.hpp>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "fs/file_system.hpp"
#include "fs/flavor.hpp"
#include "fs/time.hpp"

namespace fs {

// ---------------------------------------------------------------------------
// Fault injection

// The kind of access an operation reports to the injector.
enum class FaultOp : std::uint8_t { Read, Write, Open, CreateDir, Delete, Metadata, All };
std::string_view name(FaultOp op);  // "Read", ..., "All"

struct FaultTrigger {
  enum class Kind : std::uint8_t { Always, OnNth, Once };
  Kind kind = Kind::Always;
  std::uint64_t n = 0;  // for OnNth: fires on the n-th matching call only

  static FaultTrigger always() { return {Kind::Always, 0}; }
  static FaultTrigger on_nth(std::uint64_t n) { return {Kind::OnNth, n}; }
  static FaultTrigger once() { return {Kind::Once, 0}; }
};

struct FaultRule {
  FaultTrigger trigger;
  // "?" matches one byte, "*" any run of bytes ("/" included); empty matches all.
  std::string pattern;
  // When set, the rule returns this host error instead of a message.
  std::optional<std::int32_t> os_code;
  std::atomic<std::uint64_t> hits{0};
  FaultOp op = FaultOp::All;
  IoErrorKind kind = IoErrorKind::Other;

  FaultRule() = default;
  FaultRule(FaultOp op, IoErrorKind kind, std::string pattern,
            FaultTrigger trigger = FaultTrigger::always())
      : trigger(trigger), pattern(std::move(pattern)), op(op), kind(kind) {}
  FaultRule(const FaultRule& o)
      : trigger(o.trigger),
        pattern(o.pattern),
        os_code(o.os_code),
        hits(o.hits.load()),
        op(o.op),
        kind(o.kind) {}
};

// Whether `pattern` matches `text` byte for byte ("?" one byte, "*" any run).
bool fault_pattern_matches(std::string_view pattern, std::string_view text);

class FaultInjector {
 public:
  // The injected error for an operation of kind `op` on `path` (as the
  // caller gave it), or nothing when no rule fires.
  IoResult<void> check_fault(std::string_view path, FaultOp op) const;
  // StorageFull when a capacity is set and `additional` more bytes exceed it.
  IoResult<void> check_capacity(std::uint64_t additional) const;
  void charge(std::uint64_t n);
  void release(std::uint64_t n);  // never below 0
  void set_used(std::uint64_t n);
  void set_capacity(std::optional<std::uint64_t> n);
  // No rules, no capacity, nothing used.
  void clear();

  void add_rule(FaultRule rule);
  std::uint64_t used() const;
  std::optional<std::uint64_t> capacity() const;
  // The hits of the i-th rule added.
  std::uint64_t hits(std::size_t i) const;

  std::string debug() const { return "FaultInjector { .. }"; }

 private:
  mutable std::shared_mutex capacity_lock_;
  std::optional<std::uint64_t> capacity_;
  mutable std::shared_mutex rules_lock_;
  std::vector<std::unique_ptr<FaultRule>> rules_;
  mutable std::shared_mutex used_lock_;
  std::uint64_t used_ = 0;
};

// ---------------------------------------------------------------------------
// Nodes

// The content of a file; shared by every name of the file and every handle
// open on it. `links` counts the directory entries naming it and `handles`
// the open handles; together they are its link count.
struct FileBuffer {
  mutable std::shared_mutex lock;
  Bytes data;
  bool readonly = false;
  std::uint32_t mode = 0644;
  SystemTime created;
  SystemTime modified;
  SystemTime accessed;
  DosAttributes dos_attributes{.archive = true};
  std::atomic<std::uint64_t> links{0};
  std::atomic<std::uint64_t> handles{0};

  static std::shared_ptr<FileBuffer> make(Bytes data, SystemTime now);
};

struct DirectoryNode;

struct SymlinkNode {
  std::string target;  // exactly as given when the link was made
};

// What a directory entry holds; also what resolution yields (a copy of the
// shared handle, or of the link's target).
struct MemNode {
  std::variant<std::shared_ptr<FileBuffer>, std::shared_ptr<DirectoryNode>, SymlinkNode> v;

  bool is_file() const { return v.index() == 0; }
  bool is_dir() const { return v.index() == 1; }
  bool is_symlink() const { return v.index() == 2; }
  const std::shared_ptr<FileBuffer>& file() const { return std::get<0>(v); }
  const std::shared_ptr<DirectoryNode>& dir() const { return std::get<1>(v); }
  const std::string& target() const { return std::get<2>(v).target; }
};

// A directory entry: a node that counts itself among the names of its file
// for as long as the entry lives, so that every removal or replacement of
// an entry (and the end of a removed tree) lowers the file's link count.
class NodeEntry {
 public:
  explicit NodeEntry(MemNode node);
  NodeEntry(NodeEntry&& o) noexcept;
  NodeEntry& operator=(NodeEntry&& o) noexcept;
  NodeEntry(const NodeEntry&) = delete;
  NodeEntry& operator=(const NodeEntry&) = delete;
  ~NodeEntry();

  const MemNode& node() const { return node_; }

 private:
  void drop() noexcept;

  MemNode node_;
  bool counted_ = false;
};

using EntryMap = boost::unordered_flat_map<std::string, NodeEntry>;

struct DirectoryNode {
  mutable std::shared_mutex lock;
  EntryMap entries;
  std::uint32_t mode = 0755;
  SystemTime created;
  SystemTime modified;
  SystemTime accessed;
  DosAttributes dos_attributes{.directory = true};
  // Set when the directory leaves the tree (with its whole subtree), under
  // its own lock; an operation that resolved it before then and would add
  // an entry to it resolves again instead, so nothing is put where no path
  // leads.
  mutable std::atomic<bool> removed{false};

  static std::shared_ptr<DirectoryNode> make(SystemTime now);
  DirectoryNode() = default;
  DirectoryNode(const DirectoryNode&) = delete;
  DirectoryNode& operator=(const DirectoryNode&) = delete;
  // Takes the subtree apart without recursion, however deep it is.
  ~DirectoryNode();
};

// The sum of the data lengths of all files below `dir` (links count zero).
// The caller holds dir's lock; the nodes below are locked one at a time.
// With mark_removed, every directory measured is marked as removed.
std::uint64_t subtree_size(const DirectoryNode& dir, bool mark_removed = false);

// ---------------------------------------------------------------------------
// The file system

class MemFs final : public FileSystem {
 public:
  struct Resolved {
    MemNode node;
    std::string path;  // the resolved path, joined with the host's separator
  };
  struct ResolvedParent {
    std::string parent_path;
    std::shared_ptr<DirectoryNode> parent;
    std::string name;
  };

  explicit MemFs(Flavor flavor);
  MemFs(Flavor flavor, std::shared_ptr<Clock> clock);
  static MemFs with_clock(Flavor flavor, std::shared_ptr<Clock> clock) {
    return MemFs(flavor, std::move(clock));
  }
  // A copy shares everything with the original.
  MemFs(const MemFs&) = default;
  MemFs& operator=(const MemFs&) = default;

  // --- FileSystem
  std::string debug() const override;
  bool is_real() const override { return false; }
  IoResult<Bytes> read(const std::string& path) override;
  IoResult<std::string> read_to_string(const std::string& path) override;
  IoResult<void> write(const std::string& path, std::span<const std::uint8_t> data) override;
  IoResult<std::uint64_t> copy(const std::string& from, const std::string& to) override;
  IoResult<void> rename(const std::string& from, const std::string& to) override;
  IoResult<void> remove_file(const std::string& path) override;
  IoResult<void> remove_dir(const std::string& path) override;
  IoResult<void> remove_dir_all(const std::string& path) override;
  IoResult<void> create_dir(const std::string& path) override;
  IoResult<void> create_dir_all(const std::string& path) override;
  bool exists(const std::string& path) override;
  IoResult<FsMetadata> metadata(const std::string& path) override;
  IoResult<FsMetadata> symlink_metadata(const std::string& path) override;
  IoResult<void> set_permissions(const std::string& path, std::uint32_t mode,
                                 bool readonly) override;
  IoResult<std::vector<DirEntry>> read_dir(const std::string& path) override;
  IoResult<std::string> canonicalize(const std::string& path) override;
  IoResult<DosAttributes> dos_attributes(const std::string& path) override;
  IoResult<void> set_dos_attributes(const std::string& path, const DosAttributes& attrs) override;
  IoResult<void> symlink_file(const std::string& target, const std::string& link) override;
  IoResult<void> symlink_dir(const std::string& target, const std::string& link) override;
  IoResult<std::string> read_link(const std::string& path) override;
  IoResult<void> hard_link(const std::string& existing, const std::string& link) override;
  IoResult<std::unique_ptr<FileHandle>> open(const std::string& path,
                                             const OpenOptions& options) override;
  std::string temp_dir() const override;
  IoResult<TempFileGuard> create_temp_file(const TempSpec& spec) override;
  IoResult<TempDirGuard> create_temp_dir(const TempSpec& spec) override;
  IoResult<void> remove_temp_artefact(const std::string& path, TempKind kind,
                                      bool fault_checks) override;

  // --- beside the interface
  IoResult<void> set_current_dir(const std::string& path);
  IoResult<void> set_file_readonly(const std::string& path, bool readonly);
  // A new, independent file system with the same flavour and clock, a copy
  // of the tree (hard links become separate files) and an empty injector.
  MemFs deep_copy() const;
  void set_disk_capacity(std::optional<std::uint64_t> bytes) { fault_->set_capacity(bytes); }
  void clear_faults() { fault_->clear(); }
  // remove_dir_all (recursive) or remove_file without their fault check.
  IoResult<void> remove_unchecked(const std::string& path, bool recursive);

  // --- resolution
  std::string current_dir_path() const;
  std::vector<std::string> split_components(std::string_view path) const;
  // follow: follow a link in the last component too (links before it are
  // always followed); count: links followed so far (0 from every caller).
  IoResult<Resolved> resolve(std::string_view path, bool follow, std::uint64_t count = 0) const;
  IoResult<ResolvedParent> resolve_parent(std::string_view abs_path) const;
  IoResult<std::string> resolve_final_links(std::string_view path) const;

  const Flavor& flavor() const { return flavor_; }
  const std::shared_ptr<FaultInjector>& fault() const { return fault_; }
  const std::shared_ptr<Clock>& clock() const { return clock_; }
  const std::shared_ptr<DirectoryNode>& root() const { return root_; }

 private:
  struct CurrentDir {
    mutable std::shared_mutex lock;
    std::string path = "/";
  };

  struct LockedParent {
    ResolvedParent rp;
    std::unique_lock<std::shared_mutex> lock;
  };

  SystemTime now() const;
  std::string absolute(std::string_view path) const;
  // resolve_parent of `abs_path` with the parent write-locked; resolves
  // again when the parent left the tree before its lock was had.
  IoResult<LockedParent> lock_parent(const std::string& abs_path) const;
  IoResult<void> remove_file_impl(const std::string& path, bool fault_checks);
  IoResult<void> remove_dir_all_impl(const std::string& path, bool fault_checks);
  // One walk of create_dir_all; false when it must start again.
  IoResult<bool> create_dir_walk(const std::vector<std::string>& names);
  IoResult<std::string> create_temp_entry(const TempSpec& spec, TempKind kind);
  // Both give nothing when a parent left the tree meanwhile (resolve again).
  std::optional<IoResult<void>> rename_between(const ResolvedParent& src,
                                               const ResolvedParent& dst);
  std::optional<IoResult<void>> rename_within(const ResolvedParent& src,
                                              const std::string& dst_name);

  std::shared_ptr<DirectoryNode> root_;
  Flavor flavor_;
  std::shared_ptr<CurrentDir> current_dir_;
  std::shared_ptr<FaultInjector> fault_;
  std::shared_ptr<Clock> clock_;
  std::shared_ptr<std::mutex> ns_lock_;
};

// FsMetadata of a node as MemFs reports it; `now` stamps links. A handle
// asking for its own file's metadata passes own_handle to leave itself out
// of the link count.
FsMetadata mem_metadata(const MemNode& node, SystemTime now, bool own_handle = false);

// Shared handles to new file systems with the system clock: AtariTos with
// strict 8.3 names and drive letters, and Posix.
std::shared_ptr<FileSystem> shared_atari_mem_fs();
std::shared_ptr<FileSystem> shared_posix_mem_fs();

namespace mem {
// The Posix MemFs every private in-memory file system of the toolchain uses.
MemFs new_posix_mem_fs();
}  // namespace mem

// ---------------------------------------------------------------------------
// The open file

// Reads and writes one file node at its own cursor. A file grows to at most
// kMemFileCapacity bytes.
class MemFileHandle final : public FileHandle {
 public:
  static constexpr std::uint64_t kMemFileCapacity = 536'870'912;

  MemFileHandle(std::string path, std::shared_ptr<FileBuffer> buffer, OpenOptions options,
                std::shared_ptr<FaultInjector> fault, std::shared_ptr<Clock> clock);
  ~MemFileHandle() override;
  MemFileHandle(const MemFileHandle&) = delete;
  MemFileHandle& operator=(const MemFileHandle&) = delete;

  IoResult<std::size_t> read(std::span<std::uint8_t> buf) override;
  IoResult<std::size_t> write(std::span<const std::uint8_t> buf) override;
  IoResult<std::uint64_t> seek(SeekFrom pos) override;
  std::string debug() const override;
  IoResult<FsMetadata> metadata() override;
  IoResult<void> set_len(std::uint64_t len) override;
  IoResult<void> sync_all() override { return base::ok; }
  IoResult<void> sync_data() override { return base::ok; }
  IoResult<void> try_lock() override { return base::ok; }
  IoResult<void> try_lock_shared() override { return base::ok; }
  IoResult<void> unlock() override { return base::ok; }

  std::uint64_t cursor() const { return cursor_; }

 private:
  SystemTime now() const;

  std::string path_;
  std::shared_ptr<FileBuffer> buffer_;
  std::uint64_t cursor_ = 0;
  OpenOptions options_;
  std::shared_ptr<FaultInjector> fault_;
  std::shared_ptr<Clock> clock_;
};

}  // namespace fs
