// Tests of RealFs in a fresh temporary directory.
//
// The operations of the file system run from scripts (tests/data/real_fs/
// *.ops): one operation a line, its result or error printed beside it, the
// whole transcript compared with the .expected file. The temporary root
// prints as "$T". Handles, locks and the metadata record are tested in C++
// below, where the values are not texts.
#include "fs/real_fs.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <sstream>
#include <thread>

#include "fs/temp.hpp"
#include "read_into.hpp"
#include "real_fs_posix.hpp"
#include "support/open_letters.hpp"
#include "test_support/golden.hpp"

namespace fs {
namespace {

// A fresh directory for one test, removed with its content at the end.
class Scratch {
 public:
  // A constructor cannot use ASSERT, which needs a return from a void function, so a failed
  // creation is recorded with EXPECT. keep() leaves the removal of the directory to the
  // destructor.
  Scratch() {
    TempSpec spec;
    spec.hint = "kz-realfs-";
    auto g = create_host_temp_dir(spec);
    EXPECT_TRUE(g.ok());
    root_ = g->keep().value();
  }
  ~Scratch() { (void)host::remove_dir_all(root_); }
  const std::string& root() const { return root_; }
  // An empty name gives the root itself without a trailing slash; the scripts rely on this for the
  // path ".".
  std::string at(const std::string& rel) const { return rel.empty() ? root_ : root_ + "/" + rel; }

 private:
  std::string root_;
};

// Makes an owned copy, so the result may outlive the text it came from.
Bytes bytes_of(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

// Printable ASCII as it is, every other byte as \xNN.
std::string show_bytes(const Bytes& v) {
  std::string s = "\"";
  // Quotes and backslashes are printable and are not escaped: the bytes 41 0a print as "A\x0a".
  for (std::uint8_t b : v)
    s += (b >= 0x20 && b < 0x7F) ? std::string(1, char(b)) : fmt::format("\\x{:02x}", b);
  return s + "\"";
}

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. from must not be empty, as an empty text is found at every position and the
// loop would not end.
std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size()) {
    s.replace(p, from.size(), to);
  }
  return s;
}

// Whatever is neither a directory nor a link prints as "file".
std::string type_of(const FsMetadata& m) {
  return m.is_dir() ? "dir" : m.is_symlink() ? "symlink" : "file";
}

// The host-independent part of a metadata record.
std::string describe(const FsMetadata& m) {
  std::string s = type_of(m);
  // The length of a directory depends on the host's file system, so it stays out of the
  // transcript.
  if (!m.is_dir()) s += fmt::format(" len={}", m.len);
  s += fmt::format(" mode=0{:o} readonly={} nlink={} dos={}", m.permissions.mode,
                   m.readonly ? "true" : "false", m.nlink, attribute_byte_text(m.dos_attributes));
  return s;
}

std::string real_fs_error_text(const IoError& e) {
  return fmt::format("error {}: {}", name(e.kind()), e.text());
}

// T has to be named at the call, as in outcome<Bytes>(...), because it cannot be deduced from a
// lambda passed for the std::function. show runs on success only; an error prints the same way for
// every type.
template <class T>
std::string outcome(const IoResult<T>& r, const std::function<std::string(const T&)>& show) {
  return r.ok() ? "ok " + show(r.value()) : real_fs_error_text(r.error());
}

std::string outcome(const IoResult<void>& r) {
  return r.ok() ? "ok" : real_fs_error_text(r.error());
}

OpenOptions real_fs_parse_options(const std::string& letters) {
  return test::open_options_from_letters(letters);
}

// Runs one script line; paths are relative to the scratch root.
std::string run_line(RealFs& fs, const Scratch& t, const std::string& line) {
  std::istringstream in(line);
  // Words are split at white space, so neither names nor content can hold a blank. A word the line
  // lacks stays empty: "write f" writes an empty file, and for operations with one path pb is just
  // the root.
  std::string op, a, b;
  in >> op >> a >> b;
  // "." becomes the empty name, so the root is passed without a "/." at its end, and paths printed
  // from it can be matched against the root.
  const std::string pa = t.at(a == "." ? "" : a), pb = t.at(b);
  if (op == "write") return outcome(fs.write(pa, bytes_of(b)));
  if (op == "write_hex") {
    Bytes data;
    // The first byte has already been read into b, the others are still in the stream. For
    // "write_hex f 41 0a" the text becomes "41 0a" and the file gets the bytes 0x41 and 0x0A. With
    // no bytes given, the file is written empty.
    std::string hex = b;
    for (std::string h; in >> h;) hex += " " + h;
    std::istringstream hs(hex);
    for (std::string h; hs >> h;)
      data.push_back(static_cast<std::uint8_t>(std::stoul(h, nullptr, 16)));
    return outcome(fs.write(pa, data));
  }
  if (op == "read") {
    return outcome<Bytes>(fs.read(pa), show_bytes);
  }
  if (op == "read_to_string") {
    return outcome<std::string>(fs.read_to_string(pa),
                                [](const std::string& v) { return debug_str(v); });
  }
  if (op == "copy") {
    return outcome<std::uint64_t>(fs.copy(pa, pb),
                                  [](const std::uint64_t& n) { return std::to_string(n); });
  }
  if (op == "rename") return outcome(fs.rename(pa, pb));
  if (op == "remove_file") return outcome(fs.remove_file(pa));
  if (op == "remove_dir") return outcome(fs.remove_dir(pa));
  if (op == "remove_dir_all") return outcome(fs.remove_dir_all(pa));
  if (op == "create_dir") return outcome(fs.create_dir(pa));
  if (op == "create_dir_all") return outcome(fs.create_dir_all(pa));
  if (op == "exists") return fs.exists(pa) ? "true" : "false";
  if (op == "metadata") return outcome<FsMetadata>(fs.metadata(pa), describe);
  if (op == "symlink_metadata") return outcome<FsMetadata>(fs.symlink_metadata(pa), describe);
  if (op == "set_permissions") {
    // The mode is read as octal. The flag counts only when the line ends in exactly " readonly"; a
    // blank after it would turn it off.
    return outcome(fs.set_permissions(pa, static_cast<std::uint32_t>(std::stoul(b, nullptr, 8)),
                                      line.ends_with(" readonly")));
  }
  if (op == "read_dir") {
    return outcome<std::vector<DirEntry>>(fs.read_dir(pa), [&](const std::vector<DirEntry>& es) {
      std::vector<std::string> rows;
      for (const auto& e : es) {
        // The entry's path starts with the scratch root, whose name differs from run to run, so it
        // is shortened to "$T" before it can reach the transcript.
        rows.push_back(fmt::format("{} [{}] {}", e.name, replace_all(e.path, t.root(), "$T"),
                                   type_of(e.metadata)));
      }
      // Hosts list a directory in no fixed order; sorting the rows makes the transcript
      // repeatable.
      std::sort(rows.begin(), rows.end());
      std::string s = fmt::format("{} entries", rows.size());
      for (const auto& r : rows) s += "; " + r;
      return s;
    });
  }
  if (op == "canonicalize") {
    // The scratch root itself may lie behind a link (such as a link /tmp).
    const std::string real_root = fs.canonicalize(t.root()).value_or(t.root());
    return outcome<std::string>(
        fs.canonicalize(pa), [&](const std::string& p) { return replace_all(p, real_root, "$T"); });
  }
  if (op == "dos_attributes") {
    return outcome<DosAttributes>(fs.dos_attributes(pa), attribute_byte_text);
  }
  if (op == "set_dos_attributes") {
    // The root is replaced here as well, so that an error text naming the path still matches the
    // expected file.
    auto r = fs.set_dos_attributes(
        pa, DosAttributes::from_byte(static_cast<std::uint8_t>(std::stoul(b, nullptr, 16))));
    return replace_all(outcome(r), t.root(), "$T");
  }
  // Link targets are written as given, relative to the link's directory.
  if (op == "symlink_file") return outcome(fs.symlink_file(a, pb));
  if (op == "symlink_dir") return outcome(fs.symlink_dir(a, pb));
  if (op == "read_link") {
    return outcome<std::string>(fs.read_link(pa), [](const std::string& p) { return p; });
  }
  if (op == "hard_link") return outcome(fs.hard_link(pa, pb));
  if (op == "open") {
    // The handle is a temporary that is closed as soon as the line has been run. What opening did
    // to the file, such as creating it, remains for later lines to see.
    return outcome<std::unique_ptr<FileHandle>>(
        fs.open(pa, real_fs_parse_options(b)), [](const std::unique_ptr<FileHandle>&) { return "handle"; });
  }
  if (op == "create") {
    return outcome<std::unique_ptr<FileHandle>>(
        fs.create(pa), [](const std::unique_ptr<FileHandle>&) { return "handle"; });
  }
  if (op == "open_read") {
    return outcome<std::unique_ptr<FileHandle>>(
        fs.open_read(pa), [](const std::unique_ptr<FileHandle>&) { return "handle"; });
  }
  // A misspelled operation ends up in the transcript and so fails the comparison with the expected
  // file.
  return "unknown operation " + op;
}

// One scratch directory serves the whole script, so each line works on what the lines before it
// left, while every script starts from an empty directory.
std::string real_fs_run_script(const test_support::GoldenCase& c) {
  RealFs fs;
  Scratch t;
  std::istringstream in(c.input);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    // Blank lines and lines starting with "#" are copied unchanged, which keeps the expected file
    // readable beside its script.
    if (line.empty() || line[0] == '#') {
      out += line + "\n";
      continue;
    }
    out += "> " + line + "\n  " + run_line(fs, t, line) + "\n";
  }
  return out;
}

KZ_GOLDEN_SUITE(RealFsScript, KZ_TEST_DATA_DIR "/real_fs", ".ops", real_fs_run_script);

// ---------------------------------------------------------------------------

TEST(RealFs, DescribesItself) {
  RealFs fs;
  EXPECT_EQ(fs.debug(), "RealFs");
  EXPECT_TRUE(fs.is_real());
  EXPECT_FALSE(fs.temp_dir().empty());
}

TEST(RealFs, HandleStreamsReadWriteAndSeek) {
  RealFs fs;
  Scratch t;
  // The file does not exist yet, so the options must allow creating it. Everything below goes
  // through this one handle and its single cursor, which makes the order of the calls matter.
  auto h = fs.open(t.at("f"), real_fs_parse_options("rwc"));
  ASSERT_TRUE(h.ok());
  auto& f = **h;
  ASSERT_TRUE(f.write_all(std::string_view("hello world")).ok());
  EXPECT_EQ(f.stream_position().value(), 11u);
  EXPECT_EQ(f.stream_len().value(), 11u);
  EXPECT_EQ(f.stream_position().value(), 11u) << "stream_len keeps the cursor";
  // Five bytes before the end of 11 is position 6, where "world" begins.
  EXPECT_EQ(f.seek(SeekFrom::end(-5)).value(), 6u);
  Bytes five(5);
  ASSERT_TRUE(f.read_exact(five).ok());
  EXPECT_EQ(std::string(five.begin(), five.end()), "world");
  // The cursor is now at the end, so even one byte cannot be delivered. read_exact must report
  // this as an error, where a plain read would give a count of zero.
  Bytes more(1);
  auto eof = f.read_exact(more);
  ASSERT_FALSE(eof.ok());
  EXPECT_EQ(eof.error().kind(), IoErrorKind::UnexpectedEof);
  EXPECT_EQ(eof.error().text(), "failed to fill whole buffer");
  // Without going back to the start, the read below would begin at the end and find nothing.
  ASSERT_TRUE(f.rewind().ok());
  std::string all;
  EXPECT_EQ(f.read_to_string(all).value(), 11u);
  EXPECT_EQ(all, "hello world");
  // A negative cursor is refused by the host.
  auto neg = f.seek(SeekFrom::current(-100));
  ASSERT_FALSE(neg.ok());
  EXPECT_EQ(neg.error().kind(), IoErrorKind::InvalidInput);
  EXPECT_EQ(neg.error().raw_os_error(), EINVAL);
  ASSERT_TRUE(f.write_fmt("{}-{}", 1, 2).ok());
  EXPECT_NE(f.debug().find("\"" + t.at("f") + "\""), std::string::npos);
}

// A stream read to its end straight into the container: the size the caller
// expects is only a first guess, so a stream that ran shorter (a file cut
// meanwhile) or longer (one that grew) still comes whole, and the room is
// never moved while the stream fits the guess.
TEST(RealFs, ReadIntoTakesTheStreamWhateverTheGuess) {
  struct Case {
    const char* what;
    std::string before;     // already in the container
    std::size_t length;     // bytes the stream gives
    std::size_t expected;   // the caller's guess, 0 for none
    std::size_t chunk;      // most bytes one read gives
    bool interrupted;       // the first read is interrupted
    std::size_t fail_at;    // a host error once this much is read; 0 for none
  };
  const Case cases[] = {
      {"empty, no guess", "", 0, 0, 4096, false, 0},
      {"empty, the file was cut to nothing", "", 0, 100, 4096, false, 0},
      {"exactly the guess", "", 1000, 1000, 4096, false, 0},
      {"exactly the guess, in short reads", ">", 1000, 1000, 7, true, 0},
      {"shorter than the guess", "", 10, 1000, 4096, false, 0},
      {"longer than the guess", "", 5000, 100, 64, false, 0},
      {"long, no guess", "ab", 70000, 0, 5000, false, 0},
      {"a host error keeps what came before it", "x", 300, 0, 100, false, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string stream(c.length, '\0');
    // The letters repeat every 23 bytes, and none of the read sizes in the table is a multiple of
    // 23. A full piece that was lost or taken twice would therefore shift the letters and be
    // noticed.
    for (std::size_t i = 0; i < c.length; ++i) stream[i] = static_cast<char>('a' + i % 23);
    std::size_t at = 0, reads = 0;
    bool interrupt = c.interrupted;
    const char* first_room = nullptr;
    bool moved = false;
    std::string out = c.before;
    auto r = detail::read_into(out, c.expected, [&](std::span<std::uint8_t> room)
                                                    -> IoResult<std::size_t> {
      // Works back from the room offered to where the container's first byte must lie. With ">"
      // already inside and 7 bytes read, the room starts at offset 8, so 8 is taken off. The
      // result stays the same from call to call as long as the container is not moved.
      const char* here = reinterpret_cast<const char*>(room.data()) - (at + c.before.size());
      if (first_room == nullptr) first_room = here;
      moved |= here != first_room;
      // The room is one byte larger than the guess. A stream of exactly 1000 bytes then still
      // leaves one byte free, so the read that finds the end needs no growth. The count includes
      // an interrupted read, so the check is made on the very first call.
      if (reads++ == 0 && c.expected != 0) {
        EXPECT_EQ(room.size(), c.expected + 1);
      }
      // The interruption comes once and delivers nothing. read_into must try again, since passing
      // it on would fail the check for success below.
      if (interrupt) {
        interrupt = false;
        return base::err(IoError(IoErrorKind::Interrupted));
      }
      // With pieces of 100 bytes, two reads deliver 200 and the third one fails. The container
      // must then hold "x" and those 200 bytes, although the call as a whole reports the error.
      if (c.fail_at != 0 && at >= c.fail_at) return base::err(IoError::from_os(EIO));
      // Once the whole stream has been handed out, the smallest of the three is 0, which is how a
      // read tells its end.
      const std::size_t n = std::min({room.size(), c.chunk, c.length - at});
      std::copy_n(stream.data() + at, n, reinterpret_cast<char*>(room.data()));
      at += n;
      return n;
    });
    if (c.fail_at != 0) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().raw_os_error(), EIO);
      EXPECT_EQ(out, c.before + stream.substr(0, c.fail_at));
      continue;
    }
    ASSERT_TRUE(r.ok());
    // The count covers what came from the stream, not what the container held before: 70000 for
    // the case that starts with "ab", though the container then has 70002 bytes.
    EXPECT_EQ(*r, c.length);
    EXPECT_EQ(out, c.before + stream);
    // A stream longer than the guess may force the container to grow and move, so the address is
    // held fixed only for streams within the guess.
    if (c.expected >= c.length) {
      EXPECT_FALSE(moved) << "the room moved within the guess";
    }
  }
}

// The host's descriptors: a regular file read from its cursor, an empty one,
// and a pipe whose writer hands over the bytes in pieces larger and smaller
// than one read.
TEST(RealFs, ReadFdToEndTakesFilesAndPipes) {
  RealFs fs;
  Scratch t;
  ASSERT_TRUE(fs.write(t.at("f"), bytes_of("0123456789")).ok());
  ASSERT_TRUE(fs.write(t.at("empty"), {}).ok());
  {
    const int fd = ::open(t.at("f").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Reading must begin at the cursor and not at the start of the file: from position 4 of 10
    // there are 6 bytes left, and they are added after the "<" already in the text.
    ASSERT_EQ(::lseek(fd, 4, SEEK_SET), 4);
    std::string text = "<";
    EXPECT_EQ(read_fd_to_end(fd, text).value(), 6u);
    EXPECT_EQ(text, "<456789");
    Bytes rest;
    EXPECT_EQ(read_fd_to_end(fd, rest).value(), 0u) << "the cursor stands at the end";
    ::close(fd);
  }
  {
    const int fd = ::open(t.at("empty").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    Bytes none;
    EXPECT_EQ(read_fd_to_end(fd, none).value(), 0u);
    EXPECT_TRUE(none.empty());
    ::close(fd);
  }
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::string sent;
  for (std::size_t piece : {1u, 3u, 70000u, 5u, 200000u}) {
    // The letter depends on the position in the whole text and not within the piece, so pieces
    // that were swapped or dropped would break the sequence.
    for (std::size_t i = 0; i < piece; ++i) sent += static_cast<char>('A' + (sent.size() % 26));
  }
  // The writer needs a thread of its own. A pipe holds a limited amount, and the 270009 bytes sent
  // here would block a single thread before it came to read them.
  std::thread writer([&] {
    std::size_t at = 0;
    for (std::size_t piece : {1u, 3u, 70000u, 5u, 200000u}) {
      for (std::size_t done = 0; done < piece;) {
        // write may take fewer bytes than it was offered, so the loop sends the rest of the piece
        // before going on. Closing the end afterwards is what lets the reader see the end of the
        // stream.
        const ssize_t n = ::write(ends[1], sent.data() + at + done, piece - done);
        if (n > 0) done += static_cast<std::size_t>(n);
      }
      at += piece;
    }
    ::close(ends[1]);
  });
  std::string got;
  auto r = read_fd_to_end(ends[0], got);
  // The join must come before the ASSERT below: returning from the test with the thread still
  // joinable would end the program.
  writer.join();
  ::close(ends[0]);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, sent.size());
  EXPECT_EQ(got, sent);
}

TEST(RealFs, SetLenCutsAndExtendsKeepingTheCursor) {
  RealFs fs;
  Scratch t;
  ASSERT_TRUE(fs.write(t.at("f"), bytes_of("abcdef")).ok());
  auto h = fs.open(t.at("f"), real_fs_parse_options("rw"));
  ASSERT_TRUE(h.ok());
  ASSERT_TRUE((*h)->seek(SeekFrom::start(4)).ok());
  // The cut leaves the cursor at 4, now beyond the end of a file of 2 bytes; set_len must not pull
  // it back.
  ASSERT_TRUE((*h)->set_len(2).ok());
  EXPECT_EQ((*h)->stream_position().value(), 4u);
  EXPECT_EQ((*h)->metadata()->len, 2u);
  // Growing from 2 to 5 bytes fills the gap with zeros. The old "cde" must not come back, which
  // the read below checks.
  ASSERT_TRUE((*h)->set_len(5).ok());
  EXPECT_EQ(fs.read(t.at("f")).value(), (Bytes{'a', 'b', 0, 0, 0}));
  EXPECT_TRUE((*h)->sync_all().ok());
  EXPECT_TRUE((*h)->sync_data().ok());
  EXPECT_TRUE((*h)->flush().ok());
}

TEST(RealFs, AppendWritesAtTheEnd) {
  RealFs fs;
  Scratch t;
  ASSERT_TRUE(fs.write(t.at("f"), bytes_of("ab")).ok());
  // A newly opened handle has written nothing yet, but its first bytes must land behind the "ab"
  // that is already there.
  auto h = fs.open(t.at("f"), real_fs_parse_options("a"));
  ASSERT_TRUE(h.ok());
  ASSERT_TRUE((*h)->write_all(std::string_view("cd")).ok());
  EXPECT_EQ(fs.read_to_string(t.at("f")).value(), "abcd");
}

TEST(RealFs, SecondLockOnAnotherHandleWouldBlock) {
  RealFs fs;
  Scratch t;
  ASSERT_TRUE(fs.write(t.at("lock"), {}).ok());
  // The file is opened twice because the lock belongs to the handle and not to the process. Both
  // handles live in one process and must still keep each other out, which locks owned by the
  // process would not do.
  auto a = fs.open_read(t.at("lock"));
  auto b = fs.open_read(t.at("lock"));
  ASSERT_TRUE(a.ok() && b.ok());

  struct Case {
    const char* name;
    bool first_shared;
    bool second_shared;
    bool conflict;
  };
  const Case cases[] = {
      {"exclusive then exclusive", false, false, true},
      {"exclusive then shared", false, true, true},
      {"shared then exclusive", true, false, true},
      {"shared then shared", true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto first = c.first_shared ? (*a)->try_lock_shared() : (*a)->try_lock();
    ASSERT_TRUE(first.ok());
    auto second = c.second_shared ? (*b)->try_lock_shared() : (*b)->try_lock();
    if (c.conflict) {
      ASSERT_FALSE(second.ok());
      EXPECT_EQ(second.error().kind(), IoErrorKind::WouldBlock);
      EXPECT_EQ(second.error().text(), "would block");
    } else {
      EXPECT_TRUE(second.ok());
    }
    // Both handles are released so that the next case starts without a lock. Where the second lock
    // was refused, unlocking a handle that holds none must succeed too.
    ASSERT_TRUE((*a)->unlock().ok());
    ASSERT_TRUE((*b)->unlock().ok());
  }
  // Once released, the other handle gets it; closing a handle releases too.
  ASSERT_TRUE((*a)->try_lock().ok());
  // The arrow reaches the unique_ptr inside the result, so this destroys the handle and closes the
  // file while it still holds the lock taken just above.
  a->reset();
  EXPECT_TRUE((*b)->try_lock().ok());
}

TEST(RealFs, MetadataFieldsComeFromTheHost) {
  RealFs fs;
  Scratch t;
  ASSERT_TRUE(fs.write(t.at("f"), bytes_of("12345")).ok());
  struct stat st {};
  // The host is asked directly and nothing changes the file in between, so the times can be
  // compared down to the nanosecond.
  ASSERT_EQ(::stat(t.at("f").c_str(), &st), 0);
  auto m = fs.metadata(t.at("f"));
  ASSERT_TRUE(m.ok());
  EXPECT_TRUE(m->is_file());
  EXPECT_EQ(m->len, 5u);
  EXPECT_EQ(m->nlink, 1u);
  EXPECT_EQ(m->dev, static_cast<std::uint64_t>(st.st_dev));
  EXPECT_EQ(m->ino, static_cast<std::uint64_t>(st.st_ino));
  EXPECT_EQ(m->modified, system_time_from_timestamp(Timestamp{
                             st.st_mtim.tv_sec, static_cast<std::uint32_t>(st.st_mtim.tv_nsec)}));
  EXPECT_EQ(m->changed, system_time_from_timestamp(Timestamp{
                            st.st_ctim.tv_sec, static_cast<std::uint32_t>(st.st_ctim.tv_nsec)}));
  // The access time is merely required to be set, since whether and when a host updates it depends
  // on how the file system is mounted.
  EXPECT_GT(m->accessed, SystemTime::unix_epoch());
  EXPECT_EQ(m->permissions.readonly, m->readonly);
  EXPECT_EQ(m->dos_attributes, (DosAttributes{false, false, false, false, false, true}));

  // A handle reports the same file.
  auto h = fs.open_read(t.at("f"));
  ASSERT_TRUE(h.ok());
  auto hm = (*h)->metadata();
  ASSERT_TRUE(hm.ok());
  EXPECT_EQ(hm->ino, m->ino);
  EXPECT_EQ(hm->len, 5u);
  // The cast is not checked at run time; it relies on RealFs handing out handles of this type.
  auto id = file_identity(static_cast<RealFileHandle&>(**h));
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(*id, (FileIdentity{m->dev, m->ino}));
}

TEST(RealFs, LinksReportThemselvesOrTheirTarget) {
  RealFs fs;
  Scratch t;
  ASSERT_TRUE(fs.write(t.at("target"), bytes_of("abc")).ok());
  // The target "target" is relative and so resolves from the link's own directory, not from the
  // current directory of the test.
  ASSERT_TRUE(fs.symlink_file("target", t.at("link")).ok());
  ASSERT_TRUE(fs.hard_link(t.at("target"), t.at("second")).ok());
  struct stat lst {};
  ASSERT_EQ(::lstat(t.at("link").c_str(), &lst), 0);

  auto followed = fs.metadata(t.at("link"));
  auto itself = fs.symlink_metadata(t.at("link"));
  ASSERT_TRUE(followed.ok() && itself.ok());
  EXPECT_TRUE(followed->is_file());
  EXPECT_EQ(followed->len, 3u);
  EXPECT_EQ(followed->nlink, 2u) << "two names after the hard link";
  // symlink_metadata must describe the link itself, so its fields are compared with lstat, and its
  // inode has to differ from that of the file behind it.
  EXPECT_TRUE(itself->is_symlink());
  EXPECT_EQ(itself->ino, static_cast<std::uint64_t>(lst.st_ino));
  EXPECT_EQ(itself->dev, static_cast<std::uint64_t>(lst.st_dev));
  EXPECT_EQ(itself->nlink, static_cast<std::uint64_t>(lst.st_nlink));
  EXPECT_NE(itself->ino, followed->ino);
  EXPECT_EQ(itself->dos_attributes.to_byte(), 0u) << "a link is neither directory nor archive";
}

TEST(RealFs, ReadOnlyShowsThroughMetadata) {
  RealFs fs;
  Scratch t;
  ASSERT_TRUE(fs.write(t.at("f"), bytes_of("x")).ok());
  // chmod sets the starting mode whatever the umask is. The group's write bit is there on purpose:
  // the mode goes from 0664 to 0444 and then to 0644, which shows that this bit does not come
  // back.
  ASSERT_EQ(::chmod(t.at("f").c_str(), 0664), 0);

  // The mode passed is 0. If it were used, the file would end up with no permissions at all
  // instead of 0444.
  ASSERT_TRUE(fs.set_permissions(t.at("f"), 0, true).ok());
  struct stat st {};
  ASSERT_EQ(::stat(t.at("f").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u) << "read-only clears every write bit";
  auto ro = fs.metadata(t.at("f"));
  ASSERT_TRUE(ro.ok());
  EXPECT_TRUE(ro->readonly);
  EXPECT_TRUE(ro->permissions.readonly);
  EXPECT_EQ(ro->permissions.mode, 0444u);
  EXPECT_TRUE(ro->dos_attributes.readonly);
  EXPECT_TRUE(fs.dos_attributes(t.at("f"))->readonly);

  // Clearing it gives back the owner's write bit only; the mode argument is not used.
  ASSERT_TRUE(fs.set_permissions(t.at("f"), 0, false).ok());
  ASSERT_EQ(::stat(t.at("f").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  auto rw = fs.metadata(t.at("f"));
  EXPECT_FALSE(rw->readonly);
  EXPECT_EQ(rw->permissions.mode, 0644u);

  // Directories report read-only the same way.
  ASSERT_TRUE(fs.create_dir(t.at("d")).ok());
  ASSERT_TRUE(fs.set_permissions(t.at("d"), 0, true).ok());
  auto d = fs.metadata(t.at("d"));
  EXPECT_TRUE(d->readonly);
  EXPECT_EQ(d->permissions.mode, 0444u);
  EXPECT_EQ(d->dos_attributes.to_byte(), DosAttributes::kReadonly | DosAttributes::kDirectory);
  ASSERT_TRUE(fs.set_permissions(t.at("d"), 0, false).ok());
}

// Builds the record from hand-made host data, so it covers hosts that cannot supply everything.
// Without the extra information the link count is 1, device and inode are 0, and unknown times are
// the epoch.
TEST(RealFs, MissingHostInformationGivesDefaults) {
  host::HostStat st;
  st.mode = S_IFREG | 0600;
  st.size = 9;
  const FsMetadata m = host::metadata_from_host(st, std::nullopt);
  EXPECT_EQ(m.nlink, 1u);
  EXPECT_EQ(m.dev, 0u);
  EXPECT_EQ(m.ino, 0u);
  EXPECT_EQ(m.changed, SystemTime::unix_epoch());
  EXPECT_EQ(m.created, SystemTime::unix_epoch());
  EXPECT_EQ(m.len, 9u);

  // When the extra information is there, the volume serial serves as the device and the file index
  // as the inode, so these two together still identify a file.
  host::HostFileInfo info;
  info.nlink = 3;
  info.volume_serial = 7;
  info.file_index = 11;
  const FsMetadata n = host::metadata_from_host(st, info);
  EXPECT_EQ(n.changed, SystemTime::unix_epoch()) << "no change time either";
  EXPECT_EQ(n.nlink, 3u);
  EXPECT_EQ(n.dev, 7u);
  EXPECT_EQ(n.ino, 11u);
}

TEST(RealFs, RemoveIfSameFileChecksTheIdentity) {
  RealFs fs;
  Scratch t;
  ASSERT_TRUE(fs.write(t.at("a"), bytes_of("a")).ok());
  ASSERT_TRUE(fs.write(t.at("b"), bytes_of("b")).ok());
  ASSERT_TRUE(fs.create_dir(t.at("d")).ok());
  const auto a = fs.metadata(t.at("a")).value();
  const auto d = fs.metadata(t.at("d")).value();
  // The path exists but carries the identity of another file, so nothing may be removed. This
  // covers a name that has come to stand for a different file since its identity was noted.
  EXPECT_FALSE(remove_if_same_file(t.at("b"), a.dev, a.ino));
  EXPECT_FALSE(remove_if_same_file(t.at("missing"), a.dev, a.ino));
  // The identity passed is the directory's own, so the refusal comes from its type and not from a
  // mismatch.
  EXPECT_FALSE(remove_if_same_file(t.at("d"), d.dev, d.ino)) << "never a directory";
  EXPECT_TRUE(fs.exists(t.at("b")));
  EXPECT_TRUE(remove_if_same_file(t.at("a"), a.dev, a.ino));
  EXPECT_FALSE(fs.exists(t.at("a")));
}

TEST(RealFs, DescriptorsAreCloseOnExec) {
  RealFs fs;
  Scratch t;
  auto h = fs.create(t.at("f"));
  ASSERT_TRUE(h.ok());
  // Without this flag a program started through exec would inherit the descriptor and keep the
  // file open.
  const int fd = static_cast<RealFileHandle&>(**h).fd();
  EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
}

TEST(RealFs, RemoveDirAllHandlesDeepTrees) {
  RealFs fs;
  Scratch t;
  std::string p = t.at("deep");
  for (int i = 0; i < 200; ++i) p += "/d";
  ASSERT_TRUE(fs.create_dir_all(p).ok());
  ASSERT_TRUE(fs.write(p + "/f", bytes_of("x")).ok());
  // The link at the bottom of 200 levels points back to the scratch root. A removal that followed
  // it would delete the directory that holds the tree, not just the tree.
  ASSERT_TRUE(fs.symlink_dir(t.root(), p + "/up").ok());
  ASSERT_TRUE(fs.remove_dir_all(t.at("deep")).ok());
  EXPECT_FALSE(fs.exists(t.at("deep")));
  EXPECT_TRUE(fs.exists(t.root())) << "the link to the root was not followed";
}

TEST(RealFs, ConcurrentCreateDirAllAgrees) {
  RealFs fs;
  Scratch t;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int i = 0; i < 8; ++i) {
    // All eight threads create the same four levels. One may find a level missing and then lose
    // the race to create it; create_dir_all must count the directory made by the other thread as
    // success.
    threads.emplace_back([&] {
      if (!fs.create_dir_all(t.at("x/y/z/w")).ok()) ++failures;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_TRUE(fs.metadata(t.at("x/y/z/w"))->is_dir());
}

}  // namespace
}  // namespace fs
