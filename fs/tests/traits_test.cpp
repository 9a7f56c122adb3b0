// Tests of the shared records: error kinds and texts, the host's errno
// table, FsError, GEMDOS attribute bytes, UTF-8 handling, Debug forms, and
// the stream conveniences of FileHandle over a scripted handle.
//
// Texts live in tests/data/traits (*.in with their .expected).
#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <sstream>

#include "fs/file_system.hpp"
#include "test_support/golden.hpp"
#include "traits_stub_fs.hpp"

namespace fs {
namespace {

// Tries the enum's values from 0 upward and compares printed names, so it relies on the values
// having no gaps and on Other being the last. The spelling must match exactly.
std::optional<FsErrorKind> fs_kind_named(std::string_view n) {
  for (int i = 0; i <= static_cast<int>(FsErrorKind::Other); ++i) {
    if (name(static_cast<FsErrorKind>(i)) == n) return static_cast<FsErrorKind>(i);
  }
  return std::nullopt;
}

// Builds one line per record for the golden file's "debug" command. The order here is the order in
// the expected text, so a new or moved line needs that file changed as well.
std::string debug_forms() {
  std::string out;
  auto add = [&](const std::string& s) { out += s + "\n"; };
  OpenOptions o;
  o.read = true;
  o.create_new = true;
  add(debug(o));
  add(debug(FsPermissions{0644, false}));
  add(debug(FsFileType::symlink()));
  // 0x21 sets bits 0 and 5, the first and the last of the six attributes.
  add(debug(DosAttributes::from_byte(0x21)));
  FsMetadata m;
  m.len = 3;
  m.file_type = FsFileType::file();
  add(debug(m));
  add(debug(TempArtefact{HostTempPath{"/tmp/kz-fs-AbCdEf"}}));
  add(debug(TempArtefact{HostTempDir{"/tmp/kz-fs-AbCdEf"}}));
  add(debug(TempArtefact{
      MemTempArtefact{std::make_shared<testing::StubFs>(), "/tmp/kz-fs-3", TempKind::Dir}}));
  // These three lines cover an error made from a kind alone, one with its own message and one from
  // an errno value. The message holds quotes and a newline so that escaping shows.
  add(IoError(IoErrorKind::NotFound).debug());
  add(IoError(IoErrorKind::InvalidInput, "bad \"x\"\n").debug());
  add(IoError::from_os(ENOENT).debug());
  // Mixes a tab, a backslash, two control characters and a non-ASCII letter. The space after each
  // hex escape also ends it, as further hex digits would be read into it.
  add(debug_str("tab\there \\ \x01 \x7f é"));
  return out;
}

// Interprets a script of one command per line: "kinds", "errno N", "fs KIND|DETAIL|PATH" and
// "debug". Blank lines and # comments are copied to the output, so the expected file keeps the
// layout of its input.
std::string run_case(const test_support::GoldenCase& c) {
  std::istringstream in(c.input);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') {
      out += line + "\n";
      continue;
    }
    if (line == "kinds") {
      for (int i = 0; i < kIoErrorKindCount; ++i) {
        const auto k = static_cast<IoErrorKind>(i);
        out += fmt::format("{} {}: {}\n", i, name(k), IoError(k).text());
      }
    } else if (line.starts_with("errno ")) {
      // Drops the six characters of "errno " and reads the rest as a number; std::stoi throws if
      // no number starts there.
      const int code = std::stoi(line.substr(6));
      const IoError e = IoError::from_os(code);
      out += fmt::format("{} -> {}: {}\n", code, name(e.kind()), e.text());
    } else if (line.starts_with("fs ")) {
      // Both bars must be present. In "K|d|p" they stand at 1 and 3, which gives kind "K", detail
      // "d" and path "p". The path runs to the end of the line, so it may contain further bars.
      std::string rest = line.substr(3);
      const auto bar1 = rest.find('|'), bar2 = rest.find('|', bar1 + 1);
      FsError e;
      // A kind name that is not known becomes Other instead of stopping the run.
      e.kind = fs_kind_named(rest.substr(0, bar1)).value_or(FsErrorKind::Other);
      const std::string detail = rest.substr(bar1 + 1, bar2 - bar1 - 1);
      const std::string path = rest.substr(bar2 + 1);
      // An empty field leaves the optional unset, so scripts can show an error's text without a
      // detail or without a path.
      if (!detail.empty()) e.detail = detail;
      if (!path.empty()) e.path = path;
      const IoError io = e.to_io_error();
      out += fmt::format("{} -> \"{}\" -> {}: {}\n", rest, e.text(), name(io.kind()), io.text());
    } else if (line == "debug") {
      out += debug_forms();
    } else {
      // A mistyped command lands in the output, where it breaks the comparison instead of passing
      // unnoticed.
      out += "unknown line " + line + "\n";
    }
  }
  return out;
}

// The directory macro has to expand to a string literal, because "/traits" is joined to it by
// literal concatenation.
KZ_GOLDEN_SUITE(TraitsTexts, KZ_TEST_DATA_DIR "/traits", ".in", run_case);

// ---------------------------------------------------------------------------

TEST(IoError, CarriesOneOfThreeForms) {
  // An error holds a bare kind, a kind with a message, or an OS code. raw_os_error and message
  // show which: both are absent here, and each of the next two forms sets the one that belongs to
  // it.
  const IoError bare(IoErrorKind::WouldBlock);
  EXPECT_EQ(bare.text(), "operation would block");
  EXPECT_FALSE(bare.raw_os_error().has_value());
  EXPECT_EQ(bare.message(), nullptr);

  const IoError msg(IoErrorKind::PermissionDenied, "Cannot write to read-only file");
  EXPECT_EQ(msg.text(), "Cannot write to read-only file");
  ASSERT_NE(msg.message(), nullptr);
  EXPECT_FALSE(msg.raw_os_error().has_value());

  // From an OS code the kind is derived, while the code itself stays readable and is quoted in the
  // text.
  const IoError os = IoError::from_os(ENOSPC);
  EXPECT_EQ(os.kind(), IoErrorKind::StorageFull);
  EXPECT_EQ(os.raw_os_error(), ENOSPC);
  EXPECT_EQ(os.text(), "No space left on device (os error 28)");

  // last_os_error reads the thread's errno, so no other library call may come between this
  // assignment and the check.
  errno = EEXIST;
  EXPECT_EQ(IoError::last_os_error().kind(), IoErrorKind::AlreadyExists);
}

TEST(FsError, FromIoErrorKeepsTwelveKindsAndFoldsTheRest) {
  // Lists the kinds that have a counterpart of their own. The loop below visits every IoErrorKind
  // and expects Other for those not listed, so a new mapping fails here until it gets a row.
  const std::pair<IoErrorKind, FsErrorKind> kept[] = {
      {IoErrorKind::NotFound, FsErrorKind::NotFound},
      {IoErrorKind::PermissionDenied, FsErrorKind::PermissionDenied},
      {IoErrorKind::AlreadyExists, FsErrorKind::AlreadyExists},
      {IoErrorKind::InvalidInput, FsErrorKind::InvalidInput},
      {IoErrorKind::InvalidData, FsErrorKind::InvalidData},
      {IoErrorKind::NotADirectory, FsErrorKind::NotADirectory},
      {IoErrorKind::IsADirectory, FsErrorKind::IsADirectory},
      {IoErrorKind::DirectoryNotEmpty, FsErrorKind::DirectoryNotEmpty},
      {IoErrorKind::InvalidFilename, FsErrorKind::InvalidFilename},
      {IoErrorKind::Unsupported, FsErrorKind::Unsupported},
      {IoErrorKind::StorageFull, FsErrorKind::StorageFull},
      {IoErrorKind::OutOfMemory, FsErrorKind::OutOfMemory},
  };
  for (int i = 0; i < kIoErrorKindCount; ++i) {
    const auto k = static_cast<IoErrorKind>(i);
    FsErrorKind want = FsErrorKind::Other;
    for (const auto& [io, f] : kept) {
      if (io == k) want = f;
    }
    const FsError e = FsError::from_io_error(IoError(k, "detail text"));
    EXPECT_EQ(e.kind, want) << name(k);
    EXPECT_EQ(e.detail, "detail text");
    EXPECT_FALSE(e.path.has_value());
  }
  // The OS error's full text, number included, becomes the detail, and the FsError kind puts its
  // own words in front.
  EXPECT_EQ(FsError::from_io_error(IoError::from_os(ENOENT)).text(),
            "not found: No such file or directory (os error 2)");
}

// Valid UTF-8 comes back unchanged. Otherwise the error carries a readable form of the path in
// which bad bytes are replaced by U+FFFD, written here as ef bf bd.
TEST(FsError, PathFromBytes) {
  struct Case {
    std::string bytes;
    std::optional<std::string> text;  // absent: InvalidUtf8Path
    std::string shown;
  };
  // The literals are split before "b" because a hex escape takes in all the hex digits that
  // follow, and b is one. In the last row 0xC0 can never begin a sequence and 0xAF can only
  // continue one, so each gets its own replacement.
  const Case cases[] = {
      {"dir/file.c", "dir/file.c", ""},
      {"caf\xc3\xa9", "caf\xc3\xa9", ""},
      {"a\xff\xfe"
       "b",
       std::nullopt,
       "a\xef\xbf\xbd\xef\xbf\xbd"
       "b"},
      // A cut-off sequence is one replacement; a surrogate is three.
      {"x\xe2\x82", std::nullopt, "x\xef\xbf\xbd"},
      {"\xed\xa0\x80", std::nullopt, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xc0\xaf", std::nullopt, "\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    const auto r = FsError::path_from_bytes(
        std::span(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()));
    if (c.text) {
      ASSERT_TRUE(r.ok()) << c.bytes;
      EXPECT_EQ(*r, *c.text);
    } else {
      ASSERT_FALSE(r.ok()) << c.bytes;
      EXPECT_EQ(r.error().kind, FsErrorKind::InvalidUtf8Path);
      // The bad path is reported in the path field; the detail stays unset.
      EXPECT_FALSE(r.error().detail.has_value());
      EXPECT_EQ(r.error().path, c.shown);
      EXPECT_EQ(r.error().text(), "path is not valid UTF-8: " + c.shown);
    }
  }
}

// The six low bits each stand for one attribute and must survive a round trip. The two high bits
// are dropped: 0xC1 comes back as 0x01.
TEST(DosAttributes, ByteRoundTrips) {
  for (int b = 0; b < 0x40; ++b) {
    EXPECT_EQ(DosAttributes::from_byte(static_cast<std::uint8_t>(b)).to_byte(), b);
  }
  EXPECT_EQ(DosAttributes::from_byte(0xC1).to_byte(), 0x01);
  // Row i sets the i-th field alone and must give the byte 1 << i. The round trip cannot replace
  // this check, since two bits swapped in both directions would still pass it.
  const DosAttributes each[] = {
      {true, false, false, false, false, false}, {false, true, false, false, false, false},
      {false, false, true, false, false, false}, {false, false, false, true, false, false},
      {false, false, false, false, true, false}, {false, false, false, false, false, true},
  };
  for (int i = 0; i < 6; ++i) EXPECT_EQ(each[i].to_byte(), 1 << i);
  EXPECT_EQ(attribute_byte_text(DosAttributes::from_byte(0x23)), "0x23");
  // The text keeps two hex digits even for zero.
  EXPECT_EQ(attribute_byte_text(DosAttributes{}), "0x00");
}

// ---------------------------------------------------------------------------
// Stream conveniences

// A handle over a byte vector that hands out at most `chunk` bytes a call
// and can be told to fail or stall, to drive the conveniences' loops.
class ScriptedHandle final : public FileHandle {
 public:
  Bytes data;
  // Reads and writes share this one position, as they do on an open file.
  std::size_t cursor = 0;
  // Small on purpose: texts longer than three bytes need several calls, so a convenience that
  // called read or write just once would fail.
  std::size_t chunk = 3;
  std::deque<IoError> read_faults;   // returned, one per call, before reading
  std::deque<IoError> write_faults;  // the same for writing
  bool writes_stall = false;         // every write accepts 0 bytes

  // A queued fault is returned first and moves no data, so a repeated call continues at the same
  // place. After that the count is the smallest of the buffer, the chunk and what is left: with 12
  // bytes, the cursor at 10 and a large buffer it is 2, and at 12 it is 0, the end of the stream.
  // The inner min keeps the unsigned subtraction from wrapping when the cursor is past the end.
  IoResult<std::size_t> read(std::span<std::uint8_t> buf) override {
    if (!read_faults.empty()) {
      IoError e = read_faults.front();
      read_faults.pop_front();
      return base::err(e);
    }
    const std::size_t n =
        std::min({buf.size(), chunk, data.size() - std::min(cursor, data.size())});
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(cursor), n, buf.begin());
    cursor += n;
    return n;
  }
  // Faults come first, then the stall, then the data. Writing replaces bytes at the cursor and
  // grows the vector only when it would run past the end; bytes in a gap left by a seek become
  // zero.
  IoResult<std::size_t> write(std::span<const std::uint8_t> buf) override {
    if (!write_faults.empty()) {
      IoError e = write_faults.front();
      write_faults.pop_front();
      return base::err(e);
    }
    if (writes_stall) return std::size_t{0};
    const std::size_t n = std::min(buf.size(), chunk);
    if (data.size() < cursor + n) data.resize(cursor + n);
    std::copy_n(buf.begin(), n, data.begin() + static_cast<std::ptrdiff_t>(cursor));
    cursor += n;
    return n;
  }
  // The base stays 0 for a seek from the start. A negative target is refused before the cursor
  // changes, so a failed seek leaves the position alone, while a target beyond the end is
  // accepted.
  IoResult<std::uint64_t> seek(SeekFrom pos) override {
    std::int64_t base = 0;
    if (pos.whence == SeekFrom::Whence::End) base = static_cast<std::int64_t>(data.size());
    if (pos.whence == SeekFrom::Whence::Current) base = static_cast<std::int64_t>(cursor);
    const std::int64_t to = base + pos.offset;
    if (to < 0) return base::err(IoError(IoErrorKind::InvalidInput, "negative"));
    cursor = static_cast<std::size_t>(to);
    return static_cast<std::uint64_t>(to);
  }
  std::string debug() const override { return "ScriptedHandle"; }
  IoResult<FsMetadata> metadata() override { return FsMetadata{}; }
  IoResult<void> set_len(std::uint64_t) override { return base::ok; }
  IoResult<void> sync_all() override { return base::ok; }
  IoResult<void> sync_data() override { return base::ok; }
  IoResult<void> try_lock() override { return base::ok; }
  IoResult<void> try_lock_shared() override { return base::ok; }
  IoResult<void> unlock() override { return base::ok; }
};

// Turns each char into one byte without looking at the encoding, so the tests can pass multi-byte
// UTF-8 through it.
Bytes traits_bytes_of(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

TEST(FileHandle, ReadingConveniencesLoopOverShortReads) {
  ScriptedHandle h;
  h.data = traits_bytes_of("hello, world");
  h.read_faults.push_back(IoError(IoErrorKind::Interrupted));

  // The buffer starts non-empty to show that read_to_end appends; the returned 12 counts the new
  // bytes alone.
  Bytes out = traits_bytes_of(">");
  EXPECT_EQ(h.read_to_end(out).value(), 12u) << "an interruption is repeated";
  EXPECT_EQ(out, traits_bytes_of(">hello, world"));

  ASSERT_TRUE(h.rewind().ok());
  Bytes five(5);
  ASSERT_TRUE(h.read_exact(five).ok());
  EXPECT_EQ(five, traits_bytes_of("hello"));

  // After "hello", read_buf gets ", w", since the chunk caps it at 3 of the 10 asked for.
  // read_buf_exact then needs two reads, 3 + 1, for "orld". That uses up the data, so one more
  // byte fails with UnexpectedEof.
  Bytes buf;
  EXPECT_EQ(h.read_buf(buf, 10).value(), 3u) << "one call, at most one chunk";
  ASSERT_TRUE(h.read_buf_exact(buf, 4).ok());
  EXPECT_EQ(buf, traits_bytes_of(", world"));
  auto short_read = h.read_buf_exact(buf, 1);
  ASSERT_FALSE(short_read.ok());
  EXPECT_EQ(short_read.error().kind(), IoErrorKind::UnexpectedEof);
  EXPECT_EQ(short_read.error().text(), "failed to fill whole buffer");
  EXPECT_EQ(buf.size(), 7u) << "a failed exact read appends nothing";

  // A read error other than an interruption ends the loop.
  ASSERT_TRUE(h.rewind().ok());
  h.read_faults.push_back(IoError::from_os(EIO));
  Bytes none;
  EXPECT_EQ(h.read_to_end(none).error().raw_os_error(), EIO);

  // read_vectored fills the first non-empty buffer only.
  ASSERT_TRUE(h.rewind().ok());
  // The empty buffer is passed over and b takes two bytes, although the chunk would allow a third
  // and c has room.
  Bytes a, b(2), c(2);
  const std::span<std::uint8_t> bufs[] = {a, b, c};
  EXPECT_EQ(h.read_vectored(bufs).value(), 2u);
  EXPECT_EQ(b, traits_bytes_of("he"));
  EXPECT_FALSE(h.is_read_vectored());
}

TEST(FileHandle, ReadToStringRefusesNonUtf8) {
  ScriptedHandle h;
  // 0xFF never occurs in UTF-8. The two good bytes before it must not reach the string either, so
  // the text is checked before it is appended.
  h.data = {'o', 'k', 0xFF};
  std::string s = "keep";
  auto r = h.read_to_string(s);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), IoErrorKind::InvalidData);
  EXPECT_EQ(r.error().text(), "stream did not contain valid UTF-8");
  EXPECT_EQ(s, "keep");
  h.data = traits_bytes_of("\xc3\xa9t\xc3\xa9");
  // The first read left the cursor at 3, and replacing the data does not move it.
  ASSERT_TRUE(h.rewind().ok());
  EXPECT_EQ(h.read_to_string(s).value(), 5u);
  EXPECT_EQ(s, "keep\xc3\xa9t\xc3\xa9");
  // A host error leaves `out` as it was too.
  ASSERT_TRUE(h.rewind().ok());
  h.read_faults = {IoError(IoErrorKind::Interrupted)};
  // With two bytes a call the reads are c3 a9, 74 c3 and a9, so the second é is split between
  // calls. The text must be judged as a whole, not read by read.
  h.chunk = 2;
  std::string t = "t";
  EXPECT_EQ(h.read_to_string(t).value(), 5u) << "an interruption is repeated";
  EXPECT_EQ(t, "t\xc3\xa9t\xc3\xa9");
  ASSERT_TRUE(h.rewind().ok());
  Bytes skip(2);
  ASSERT_TRUE(h.read_exact(skip).ok());
  // Fails at the first read after the skip; the string must keep what the earlier call put there.
  h.read_faults = {IoError::from_os(EIO)};
  EXPECT_EQ(h.read_to_string(t).error().raw_os_error(), EIO);
  EXPECT_EQ(t, "t\xc3\xa9t\xc3\xa9");
}

// The interruption is repeated without losing data, and the seven letters then go out as 3, 3 and
// 1 bytes.
TEST(FileHandle, WritingConveniences) {
  ScriptedHandle h;
  h.write_faults.push_back(IoError(IoErrorKind::Interrupted));
  ASSERT_TRUE(h.write_all(std::string_view("abcdefg")).ok());
  const Bytes x = traits_bytes_of("xy"), empty, z = traits_bytes_of("z");
  const std::span<const std::uint8_t> bufs[] = {empty, x, z};
  EXPECT_EQ(h.write_vectored(bufs).value(), 2u) << "the first non-empty buffer";
  ASSERT_TRUE(h.write_all_vectored(bufs).ok());
  ASSERT_TRUE(h.write_fmt("[{}:{:02}]", "n", 7).ok());
  // The parts are "abcdefg", then "xy" from the single vectored call, "xyz" from the complete one
  // and the formatted "[n:07]".
  EXPECT_EQ(h.data, traits_bytes_of("abcdefgxyxyz[n:07]"));
  EXPECT_FALSE(h.is_write_vectored());
  EXPECT_TRUE(h.flush().ok());

  // A write that succeeds with 0 bytes would keep a plain loop going for ever, so write_all has to
  // turn it into a WriteZero error. Empty input is not affected, even while the handle stalls.
  h.writes_stall = true;
  auto r = h.write_all(std::string_view("q"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), IoErrorKind::WriteZero);
  EXPECT_EQ(r.error().text(), "failed to write whole buffer");
  EXPECT_TRUE(h.write_all(std::string_view("")).ok()) << "nothing to write is no failure";
}

// Finding the length must put the position back: it is 4 before and after stream_len. Moving by -3
// gives 1, and a further -2 would give -1, which the handle's seek refuses.
TEST(FileHandle, SeekingConveniences) {
  ScriptedHandle h;
  h.data = traits_bytes_of("0123456789");
  ASSERT_TRUE(h.seek(SeekFrom::start(4)).ok());
  EXPECT_EQ(h.stream_len().value(), 10u);
  EXPECT_EQ(h.stream_position().value(), 4u);
  ASSERT_TRUE(h.seek_relative(-3).ok());
  EXPECT_EQ(h.stream_position().value(), 1u);
  EXPECT_FALSE(h.seek_relative(-2).ok());
  ASSERT_TRUE(h.rewind().ok());
  EXPECT_EQ(h.cursor, 0u);
}

TEST(FileSystem, CreateAndOpenReadBuildTheirOptions) {
  // The stub refuses both opens, so the results are discarded and the logged options are what
  // counts. All six flags are compared, which also shows the ones that must stay off.
  testing::StubFs fs;
  (void)fs.create("/x");
  (void)fs.open_read("/y");
  ASSERT_EQ(fs.calls.size(), 2u);
  EXPECT_EQ(fs.calls[0],
            "open /x OpenOptions { read: false, write: true, append: false, truncate: true, "
            "create: true, create_new: false }");
  EXPECT_EQ(fs.calls[1],
            "open /y OpenOptions { read: true, write: false, append: false, truncate: false, "
            "create: false, create_new: false }");
}

}  // namespace
}  // namespace fs
