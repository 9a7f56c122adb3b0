// In-memory file system scenarios as scripts: each file under data/memfs is
// a list of operations, run in order on a fresh MemFs; every operation and
// its result (the value, or the error's kind and exact message) is written
// out and compared with the expected text beside the script.
//
// Script lines: `flavor posix|windows|atari STRICT DRIVES` starts a new file
// system; `clock SECS` sets its clock; the other commands are named after
// the operations (see run_command). Arguments are separated by spaces;
// "double quotes" keep spaces and allow the empty argument. A line starting
// with "#" is copied as it is.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <sstream>

#include "fs/mem_fs.hpp"
#include "support/open_letters.hpp"
#include "test_support/golden.hpp"

namespace fs {
namespace {

// Time stands still until a script's clock command moves it, which keeps the timestamps in the
// expected text the same on every run.
class TestClock final : public Clock {
 public:
  std::string debug() const override { return "TestClock"; }
  Timestamp now() const override { return Timestamp{secs.load(), 0}; }
  // Scripts that set no clock see 1000. The object is shared between Script and the file system,
  // so a store here shows in the next now().
  std::atomic<std::int64_t> secs{1000};
};

// Splits without unescaping: write /a "x y" "" gives write, /a, x y and an empty argument. A quote
// counts only at the start of a token, so a"b c" becomes a"b and c".
std::vector<std::string> tokenize(const std::string& line) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < line.size()) {
    // Runs of spaces are skipped, so an empty argument has to be written as a pair of quotes.
    if (line[i] == ' ') {
      ++i;
      continue;
    }
    std::string tok;
    if (line[i] == '"') {
      std::size_t j = line.find('"', i + 1);
      // A missing closing quote takes the rest of the line. The index then ends one past the size,
      // which still stops the loop.
      if (j == std::string::npos) j = line.size();
      tok = line.substr(i + 1, j - i - 1);
      i = j + 1;
    } else {
      std::size_t j = line.find(' ', i);
      if (j == std::string::npos) j = line.size();
      tok = line.substr(i, j - i);
      i = j;
    }
    out.push_back(std::move(tok));
  }
  return out;
}

// "\n" in script text stands for a line end.
std::string unescape(const std::string& s) {
  // Works on tokens already split, so \x20 and \x22 can put a space or a quote into an argument.
  // The output is not scanned again: \x5cn yields a backslash followed by n, whereas a plain
  // backslash before n always becomes a line end.
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
      // Takes exactly two hex digits: \x41 gives A, and the index moves by three here and one in
      // the loop. With fewer than two characters left the backslash is copied as it is; characters
      // that are not hex make std::stoi throw.
      out += static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// A view, not a copy: the string must outlive its use. Callers here pass locals that live through
// the write call.
std::span<const std::uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string error_text(const IoError& e) {
  return fmt::format("err {}: {}", name(e.kind()), e.text());
}

// Drops any fraction of a second, so the expected text holds whole seconds.
std::int64_t secs(SystemTime t) {
  return timestamp_from_system_time(t).secs;
}

std::string meta_text(const FsMetadata& m) {
  const char* kind = m.is_dir() ? "dir" : m.is_file() ? "file" : "symlink";
  std::string out = fmt::format("{} len={} mode={:o} ro={} nlink={} dos={} m={} a={} c={} ch={}",
                                kind, m.len, m.permissions.mode, m.permissions.readonly, m.nlink,
                                attribute_byte_text(m.dos_attributes), secs(m.modified),
                                secs(m.accessed), secs(m.created), secs(m.changed));
  // The read-only flag is held twice in the metadata. The marker appears only when the two
  // disagree, which makes the comparison with the expected text fail.
  if (m.readonly != m.permissions.readonly) out += " READONLY-FIELDS-DIFFER";
  return out;
}

template <class T>
std::string result_text(const IoResult<T>& r, std::string (*show)(const T&)) {
  if (!r.ok()) return error_text(r.error());
  return "ok " + show(r.value());
}

std::string result_text(const IoResult<void>& r) {
  return r.ok() ? "ok" : error_text(r.error());
}

OpenOptions parse_options(const std::string& letters) {
  return test::open_options_from_letters(letters);
}

// Matches on the text name() gives, so scripts spell operations as the library does. An unknown
// word fails the test without stopping it, and the script goes on with All.
FaultOp parse_op(const std::string& s) {
  for (FaultOp op : {FaultOp::Read, FaultOp::Write, FaultOp::Open, FaultOp::CreateDir,
                     FaultOp::Delete, FaultOp::Metadata, FaultOp::All}) {
    if (name(op) == s) return op;
  }
  ADD_FAILURE() << "unknown fault op " << s;
  return FaultOp::All;
}

IoErrorKind parse_kind(const std::string& s) {
  // Relies on the kinds being numbered from 0 without gaps up to kIoErrorKindCount; a kind outside
  // that range could not be named in a script.
  for (int i = 0; i < kIoErrorKindCount; ++i) {
    if (name(static_cast<IoErrorKind>(i)) == s) return static_cast<IoErrorKind>(i);
  }
  ADD_FAILURE() << "unknown error kind " << s;
  return IoErrorKind::Other;
}

// Runs one script from top to bottom. The file system, its clock and the open handles live on
// between lines, so each result depends on the commands before it. The output also gathers in a
// member and is not cleared, so an object serves for one run.
class Script {
 public:
  std::string run(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') {
        out_ += line + "\n";
        continue;
      }
      out_ += "> " + line + "\n";
      std::string result = run_command(tokenize(line));
      // Commands that return an empty string, such as clock or fault, leave just their echoed line
      // in the output.
      if (!result.empty()) out_ += result + "\n";
    }
    return out_;
  }

 private:
  // A missing argument reads as empty, the same as a written "". Commands that parse a number from
  // it then throw, since std::stoi and its relatives reject empty text.
  std::string arg(const std::vector<std::string>& a, std::size_t i) {
    return i < a.size() ? a[i] : std::string();
  }

  // Every path below, in order, with its kind (and a link's target).
  std::string tree() {
    std::string out;
    // A stack of directories still to list. Each directory's entries are printed together before
    // any of its subdirectories is opened.
    std::vector<std::string> pending{"/"};
    while (!pending.empty()) {
      std::string dir = pending.back();
      pending.pop_back();
      auto entries = fs_->read_dir(dir);
      // Keeps the lines gathered so far and ends them with the error, so the output shows how far
      // the walk came.
      if (!entries.ok()) return out + error_text(entries.error());
      std::vector<std::string> subdirs;
      for (const auto& e : *entries) {
        out += "  " + e.path;
        if (e.metadata.is_dir()) {
          out += "/\n";
          // Only entries that are directories themselves are queued. Links are printed with their
          // target and not entered, so a cycle of links cannot keep the walk going.
          subdirs.push_back(e.path);
        } else if (e.metadata.is_symlink()) {
          out += " -> " + fs_->read_link(e.path).value_or("?") + "\n";
        } else {
          out += fmt::format(" ({} bytes, nlink {})\n", e.metadata.len, e.metadata.nlink);
        }
      }
      // Pushed in reverse because the last one is taken first: for subdirectories a and b, b goes
      // in before a, so a and everything below it are listed before b.
      for (auto it = subdirs.rbegin(); it != subdirs.rend(); ++it) pending.push_back(*it);
    }
    // run() adds the final line end itself; keeping this one would leave a blank line.
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out.empty() ? "  (empty)" : out;
  }

  std::string run_command(const std::vector<std::string>& a) {
    const std::string cmd = arg(a, 0);
    // Only the first two arguments are unescaped here. Later ones are raw unless the command
    // unescapes them itself, as fault does with its pattern and open with its path.
    const std::string p1 = unescape(arg(a, 1)), p2 = unescape(arg(a, 2));
    if (cmd == "flavor") {
      Flavor f = Flavor::posix();
      if (p1 == "windows") f = Flavor::windows();
      if (p1 == "atari") f = Flavor::atari_tos(p2 == "strict", arg(a, 3) == "drives");
      // A new clock as well, so the time goes back to 1000 and a setting from an earlier part of
      // the script does not carry over.
      clock_ = std::make_shared<TestClock>();
      fs_ = std::make_unique<MemFs>(MemFs::with_clock(f, clock_));
      // Handle names from the previous file system must not stay usable against the new one.
      handles_.clear();
      return {};
    }
    // Everything below dereferences fs_, and clock also clock_; both are null until the first
    // flavor line.
    if (!fs_) return "no file system: start with flavor";
    MemFs& fs = *fs_;
    if (cmd == "clock") {
      clock_->secs = std::stoll(p1);
      return {};
    }
    if (cmd == "write") return result_text(fs.write(p1, as_bytes(p2)));
    if (cmd == "read") {
      auto r = fs.read(p1);
      return r.ok() ? "ok " + debug_str(std::string(r->begin(), r->end())) : error_text(r.error());
    }
    if (cmd == "read_to_string") {
      auto r = fs.read_to_string(p1);
      return r.ok() ? "ok " + debug_str(*r) : error_text(r.error());
    }
    if (cmd == "copy") {
      auto r = fs.copy(p1, p2);
      return r.ok() ? fmt::format("ok {}", *r) : error_text(r.error());
    }
    if (cmd == "rename") return result_text(fs.rename(p1, p2));
    if (cmd == "remove_file") return result_text(fs.remove_file(p1));
    if (cmd == "remove_dir") return result_text(fs.remove_dir(p1));
    if (cmd == "remove_dir_all") return result_text(fs.remove_dir_all(p1));
    if (cmd == "remove_unchecked") return result_text(fs.remove_unchecked(p1, p2 == "recursive"));
    if (cmd == "create_dir") return result_text(fs.create_dir(p1));
    if (cmd == "create_dir_all") return result_text(fs.create_dir_all(p1));
    if (cmd == "exists") return fs.exists(p1) ? "true" : "false";
    if (cmd == "metadata") {
      auto r = fs.metadata(p1);
      return r.ok() ? "ok " + meta_text(*r) : error_text(r.error());
    }
    if (cmd == "symlink_metadata") {
      auto r = fs.symlink_metadata(p1);
      return r.ok() ? "ok " + meta_text(*r) : error_text(r.error());
    }
    if (cmd == "set_permissions") {
      // The mode is octal, as in chmod: 644 is read as 420 decimal, and meta_text prints it in
      // octal again. Anything but "ro" clears the read-only flag.
      return result_text(fs.set_permissions(p1, std::stoul(p2, nullptr, 8), arg(a, 3) == "ro"));
    }
    if (cmd == "read_dir") {
      auto r = fs.read_dir(p1);
      if (!r.ok()) return error_text(r.error());
      std::string out = fmt::format("ok {} entries", r->size());
      for (const auto& e : *r)
        out += fmt::format("\n  {} {} {}", e.name, e.path, meta_text(e.metadata));
      return out;
    }
    if (cmd == "canonicalize") {
      auto r = fs.canonicalize(p1);
      return r.ok() ? "ok " + *r : error_text(r.error());
    }
    if (cmd == "dos_attributes") {
      auto r = fs.dos_attributes(p1);
      return r.ok() ? "ok " + attribute_byte_text(*r) : error_text(r.error());
    }
    if (cmd == "set_dos_attributes") {
      // Hex without needing a prefix: 21 is 33 decimal. The cast keeps the low byte, so 121 gives
      // the same attributes as 21.
      auto attrs = DosAttributes::from_byte(static_cast<std::uint8_t>(std::stoul(p2, nullptr, 16)));
      return result_text(fs.set_dos_attributes(p1, attrs));
    }
    if (cmd == "symlink_file") return result_text(fs.symlink_file(p1, p2));
    if (cmd == "symlink_dir") return result_text(fs.symlink_dir(p1, p2));
    if (cmd == "read_link") {
      auto r = fs.read_link(p1);
      return r.ok() ? "ok " + debug_str(*r) : error_text(r.error());
    }
    if (cmd == "hard_link") return result_text(fs.hard_link(p1, p2));
    if (cmd == "set_current_dir") return result_text(fs.set_current_dir(p1));
    if (cmd == "set_file_readonly") return result_text(fs.set_file_readonly(p1, p2 == "ro"));
    if (cmd == "resolve") {
      // Links are followed unless the word is exactly "nofollow"; a misspelt word follows them
      // too.
      auto r = fs.resolve(p1, p2 != "nofollow");
      if (!r.ok()) return error_text(r.error());
      const char* kind = r->node.is_dir() ? "dir" : r->node.is_file() ? "file" : "symlink";
      return fmt::format("ok {} {}", kind, r->path);
    }
    if (cmd == "resolve_parent") {
      auto r = fs.resolve_parent(p1);
      return r.ok() ? fmt::format("ok parent={} name={}", r->parent_path, r->name)
                    : error_text(r.error());
    }
    if (cmd == "resolve_final_links") {
      auto r = fs.resolve_final_links(p1);
      return r.ok() ? "ok " + *r : error_text(r.error());
    }
    if (cmd == "used") return fmt::format("used {}", fs.fault()->used());
    if (cmd == "capacity") {
      // "none" lifts the limit, while 0 is a real capacity of zero bytes.
      fs.set_disk_capacity(p1 == "none" ? std::nullopt
                                        : std::optional<std::uint64_t>(std::stoull(p1)));
      return {};
    }
    if (cmd == "fault") {
      // fault OP KIND PATTERN [once | nth N | os CODE]
      FaultRule rule(parse_op(p1), parse_kind(p2), unescape(arg(a, 3)));
      // Without a mode word the rule keeps the trigger it was constructed with. "os" changes the
      // error code alone, so it cannot be combined with "once" or "nth" on one line.
      const std::string mode = arg(a, 4);
      if (mode == "once") rule.trigger = FaultTrigger::once();
      if (mode == "nth") rule.trigger = FaultTrigger::on_nth(std::stoull(arg(a, 5)));
      if (mode == "os") rule.os_code = std::stoi(arg(a, 5));
      fs.fault()->add_rule(rule);
      return {};
    }
    if (cmd == "clear_faults") {
      fs.clear_faults();
      return {};
    }
    if (cmd == "tree") return tree();
    if (cmd == "debug") return fs.debug();
    if (cmd == "open") {
      // open NAME PATH OPTIONS (letters r w a t c n)
      auto r = fs.open(unescape(arg(a, 2)), parse_options(arg(a, 3)));
      if (!r.ok()) return error_text(r.error());
      // Opening under a name in use replaces, and thereby destroys, the earlier handle. A failed
      // open has returned already and leaves the earlier one in place.
      handles_[p1] = std::move(r).value();
      return "ok";
    }
    // Matches the prefix at position 0 only, then strips it: h_write arrives as write.
    if (cmd.rfind("h_", 0) == 0) return handle_command(cmd.substr(2), a);
    return "unknown command " + cmd;
  }

  // h_write NAME TEXT, h_read NAME N, h_seek NAME start|end|current N,
  // h_set_len NAME N, h_metadata NAME, h_close NAME.
  std::string handle_command(const std::string& cmd, const std::vector<std::string>& a) {
    // Uses find because operator[] would insert a null handle for an unknown name, and the
    // dereference below would then crash.
    auto it = handles_.find(arg(a, 1));
    if (it == handles_.end()) return "no such handle";
    FileHandle& h = *it->second;
    const std::string v = unescape(arg(a, 2));
    std::string out;
    if (cmd == "write") {
      auto r = h.write(as_bytes(v));
      out = r.ok() ? fmt::format("ok {}", *r) : error_text(r.error());
    } else if (cmd == "read") {
      std::vector<std::uint8_t> buf(std::stoul(v));
      auto r = h.read(buf);
      // The buffer has the requested size, but only the bytes actually read are shown: asking for
      // 10 with 3 left prints 3, not seven zero bytes more.
      out = r.ok() ? "ok " + debug_str(std::string(buf.begin(), buf.begin() + *r))
                   : error_text(r.error());
    } else if (cmd == "seek") {
      // Offsets from the end or the cursor are signed, so h_seek f end -2 goes to two bytes before
      // the end. Any word other than start or end counts as current.
      SeekFrom pos = v == "start" ? SeekFrom::start(std::stoull(arg(a, 3)))
                     : v == "end" ? SeekFrom::end(std::stoll(arg(a, 3)))
                                  : SeekFrom::current(std::stoll(arg(a, 3)));
      auto r = h.seek(pos);
      out = r.ok() ? fmt::format("ok {}", *r) : error_text(r.error());
    } else if (cmd == "set_len") {
      out = result_text(h.set_len(std::stoull(v)));
    } else if (cmd == "metadata") {
      auto r = h.metadata();
      out = r.ok() ? "ok " + meta_text(*r) : error_text(r.error());
    } else if (cmd == "debug") {
      return h.debug();
    } else if (cmd == "close") {
      // Destroys the object h refers to, so this branch must return here and not reach the cursor
      // text below.
      handles_.erase(it);
      return "ok";
    } else {
      return "unknown handle command " + cmd;
    }
    // Printed after failures too, so the expected text also fixes whether a failed operation moved
    // the cursor. The cast is unchecked and holds because handles_ is filled only from
    // MemFs::open.
    return out + fmt::format(" (cursor {})", static_cast<MemFileHandle&>(h).cursor());
  }

  std::shared_ptr<TestClock> clock_;
  std::unique_ptr<MemFs> fs_;
  // Declared after fs_, so when a Script ends its handles are destroyed before the file system.
  std::map<std::string, std::unique_ptr<FileHandle>> handles_;
  std::string out_;
};

// A fresh Script for each case, so no file, handle or fault rule passes from one script to the
// next.
std::string run_script(const test_support::GoldenCase& c) {
  return Script().run(c.input);
}

KZ_GOLDEN_SUITE(MemFsScript, KZ_TEST_DATA_DIR "/memfs", ".fs", run_script);

}  // namespace
}  // namespace fs
