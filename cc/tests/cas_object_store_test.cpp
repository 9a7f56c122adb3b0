// The object store: records stored and loaded back, and every way a record
// or its object can be damaged, cut short or stale, which loads nothing.
#include <gtest/gtest.h>

#include "fs/mem_fs.hpp"
#include "zmk/cas/object_store.hpp"

namespace cc::cas {
namespace {

// Stores one small object with its dependencies, warnings and optional tags, then loads it back
// whole or after a change to the record, the object or a header. Store keeps the file system, the
// key and the object bytes, and its store() and load() go through files alone, sharing no index.
// The damage table first proves that a record loads, then applies one fault and expects nothing
// back. The last test shows which departures from the written form a reader still accepts.
const std::string kCasObjectStoreRoot = "/p/.zmk-cache";

struct Store {
  std::shared_ptr<fs::FileSystem> fs = fs::shared_posix_mem_fs();
  Digest128 key = hash128("unit key");
  std::vector<std::uint8_t> object{0x7f, 'E', 'L', 'F', 1, 2, 3, 4};

  void put(const std::string& path, std::string_view text) {
    (void)fs->create_dir_all(path.substr(0, path.rfind('/')));
    (void)fs->write(path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
  std::string text(const std::string& path) {
    auto t = fs->read_to_string(path);
    return t ? *t : std::string();
  }
  // Each call has its own StatIndex, as load() does, so a header edited between the two is hashed
  // anew and not answered from memory.
  void store(const std::vector<std::string>& deps, const std::vector<std::string>& warnings,
             const std::optional<TagRecord>& tags = std::nullopt) {
    StatIndex index;
    store_object_meta(*fs, kCasObjectStoreRoot, key, object, tags, deps, warnings, index);
  }
  std::optional<CachedObject> load() {
    StatIndex index;
    return load_object_meta(*fs, kCasObjectStoreRoot, key, index);
  }
};

TEST(ObjectStore, StoresAndLoadsBack) {
  Store s;
  s.put("/p/my dir/a.h", "header");
  s.store({"/p/my dir/a.h"}, {"a.c:1: warning: one\n", "two\n"}, TagRecord{});
  const std::string meta = meta_path(kCasObjectStoreRoot, s.key);
  // 9 covers "/objs/", the two hex digits of the key's first byte, and the slash after them.
  EXPECT_EQ(meta.substr(0, kCasObjectStoreRoot.size() + 9), kCasObjectStoreRoot + "/objs/" + byte_to_hex(s.key[0]) + "/");
  auto loaded = s.load();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->object, s.object);
  EXPECT_EQ(loaded->deps, (std::vector<std::string>{"/p/my dir/a.h"}));
  EXPECT_EQ(loaded->warnings, (std::vector<std::string>{"a.c:1: warning: one\n", "two\n"}));
  EXPECT_TRUE(loaded->tags);

  Store bare;
  bare.store({}, {});
  auto plain = bare.load();
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->deps.empty() && plain->warnings.empty());
  EXPECT_FALSE(plain->tags);
  // With no deps, warnings or tags the whole record is three lines. The 2 after END equals the
  // number of lines before it, the version line included.
  EXPECT_EQ(bare.text(meta_path(kCasObjectStoreRoot, bare.key)),
            "ZMK_OBJ_META_V1\nOBJ 8 " + digest_to_hex(hash128(bare.object)) + "\nEND 2\n");
}

TEST(ObjectStore, AMissingDependencyStoresNothing) {
  Store s;
  s.put("/p/a.h", "one");
  s.store({"/p/a.h"}, {});
  const std::string before = s.text(meta_path(kCasObjectStoreRoot, s.key));
  s.object.push_back(9);
  // The key is the same but the object now has 9 bytes, and one of the two headers does not exist.
  s.store({"/p/a.h", "/p/gone.h"}, {});
  EXPECT_EQ(s.text(meta_path(kCasObjectStoreRoot, s.key)), before);
  // The object file must be untouched as well as the record: 9 new bytes beside the old "OBJ 8"
  // line would not load.
  EXPECT_EQ(s.load()->object.size(), 8u);
}

// One damage at a time to a stored record or object; none of them loads.
TEST(ObjectStore, DamagedStaleOrCutRecordsLoadNothing) {
  struct Damage {
    const char* what;
    std::function<void(Store&, std::string& meta)> apply;
  };
  // Each entry edits the files or the record text, which the loop writes back. The flipped object
  // keeps its 8 bytes and differs only in the last, so its size cannot give it away. "\x7f" stands
  // apart from "ELF" because E is a hex digit and would be read as part of the escape.
  const Damage damages[] = {
      {"header changed", [](Store& s, std::string&) { s.put("/p/a.h", "two"); }},
      {"header deleted", [](Store& s, std::string&) { (void)s.fs->remove_file("/p/a.h"); }},
      {"cut after the first line", [](Store&, std::string& m) { m = m.substr(0, m.find('\n') + 1); }},
      {"cut in a DEP line", [](Store&, std::string& m) { m = m.substr(0, m.find("DEP ") + 20); }},
      {"cut before END", [](Store&, std::string& m) { m = m.substr(0, m.find("END ")); }},
      {"a line lost", [](Store&, std::string& m) { m.erase(m.find("WARN "), m.find('\n', m.find("WARN ")) - m.find("WARN ") + 1); }},
      {"flipped digest digit",
       [](Store&, std::string& m) {
         // Picks a digit that differs from the present one, so the digest changes whatever it was,
         // yet stays valid hex of the right length.
         const std::size_t at = m.find("DEP ") + 4;
         m[at] = m[at] == '0' ? '1' : '0';
       }},
      {"DEP without a path", [](Store&, std::string& m) { m.replace(m.find(" /p/a.h"), 7, ""); }},
      {"short DEP digest", [](Store&, std::string& m) { m.erase(m.find("DEP ") + 4, 1); }},
      {"odd WARN hex", [](Store&, std::string& m) { m.insert(m.find("WARN ") + 5, "a"); }},
      {"WARN not UTF-8", [](Store&, std::string& m) { m.replace(m.find("WARN ") + 5, 2, "ff"); }},
      {"another version", [](Store&, std::string& m) { m.replace(0, 15, "ZMK_OBJ_META_V2"); }},
      {"no OBJ line", [](Store&, std::string& m) { m.erase(m.find("OBJ "), m.find('\n', m.find("OBJ ")) - m.find("OBJ ") + 1); }},
      {"object truncated", [](Store& s, std::string&) { s.put(object_path(kCasObjectStoreRoot, s.key), "\x7f" "ELF"); }},
      {"object bit flipped",
       [](Store& s, std::string&) { s.put(object_path(kCasObjectStoreRoot, s.key), std::string("\x7f" "ELF\x01\x02\x03\x05", 8)); }},
      {"object deleted", [](Store& s, std::string&) { (void)s.fs->remove_file(object_path(kCasObjectStoreRoot, s.key)); }},
      {"a line after END", [](Store&, std::string& m) { m += "DEP x y\n"; }},
  };
  for (const Damage& d : damages) {
    Store s;
    s.put("/p/a.h", "one");
    s.store({"/p/a.h"}, {"warn\n"});
    // Without this check a record that never loaded would pass as every kind of damage.
    ASSERT_TRUE(s.load()) << d.what;
    std::string meta = s.text(meta_path(kCasObjectStoreRoot, s.key));
    d.apply(s, meta);
    s.put(meta_path(kCasObjectStoreRoot, s.key), meta);
    EXPECT_FALSE(s.load()) << d.what << ":\n" << meta;
  }
}

TEST(ObjectStore, TolerantReading) {
  Store s;
  s.put("/p/a.h", "one");
  s.store({"/p/a.h"}, {"warn\n"}, TagRecord{});
  std::string meta = s.text(meta_path(kCasObjectStoreRoot, s.key));
  // Upper-case hex, a blank-padded first line with "\r\n", an odd TAGS line
  // (ignored: the object loads without tags).
  for (char& c : meta)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  // The loop above also turned the path into /p/A.h, since a lies between a and f. It names a real
  // file and has to be put back, or the dependency would be missing.
  meta.replace(meta.find("/p/A.h"), 6, "/p/a.h");
  // 16 is the 15-character version line plus its newline, so the new text brings its own line
  // ending. This shifts what follows, which is why TAGS is looked up afterwards.
  meta.replace(0, 16, "  ZMK_OBJ_META_V1 \r\n");
  const std::size_t tags = meta.find("TAGS ");
  meta.insert(tags + 5, "A");
  s.put(meta_path(kCasObjectStoreRoot, s.key), meta);
  auto loaded = s.load();
  ASSERT_TRUE(loaded) << meta;
  // A bad TAGS line costs only the tags, whereas a bad DEP or WARN line in the table above rejects
  // the whole record.
  EXPECT_FALSE(loaded->tags);
  EXPECT_EQ(loaded->warnings, (std::vector<std::string>{"warn\n"}));
}

}  // namespace
}  // namespace cc::cas
