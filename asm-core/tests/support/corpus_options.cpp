// The options of corpus sources and of data cases, read from their "; options" lines.
#include "support/corpus_options.hpp"

#include <algorithm>
#include <charconv>
#include <string>

#include "asm-core/assemble.hpp"
#include "asm-core/dialect.hpp"

namespace asm_core::testing {

namespace {

// The words apply_case_options reads itself. They are joined with the caller's own words before
// the check for unknown ones, so a setting read there needs its word here.
constexpr std::string_view kAssemblerWords[] = {"dialect=", "cpu=", "fpu=", "output=", "switches="};

constexpr std::pair<std::string_view, OutputKind> kOutputNames[] = {
    {"elf", OutputKind::Elf},     {"gst", OutputKind::Gst},   {"aout", OutputKind::Aout},
    {"purec", OutputKind::PureC}, {"dri", OutputKind::Dri},   {"lout", OutputKind::Lout},
    {"seka", OutputKind::Seka},   {"hunk", OutputKind::Hunk}, {"raw", OutputKind::RawImage}};

// A number of the header, decimal or 0x-hex; none when the text is not one
// in full.
std::optional<std::uint64_t> header_number(std::string_view text) {
  // Only a lower-case 0x selects hex. The prefix is cut off because from_chars does not accept it,
  // so 0x1f is parsed as 1f in base 16 and gives 31.
  const int base = text.starts_with("0x") ? 16 : 10;
  if (base == 16) text.remove_prefix(2);
  std::uint64_t v = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, v, base);
  // A bare 0x leaves empty text, 12k stops before the end, and a number over 64 bits sets the
  // error; each gives none.
  if (text.empty() || error != std::errc{} || stop != end) return std::nullopt;
  return v;
}

}  // namespace

// Works on its own copy of the options and stops at the first error, so a failed call hands back
// no half-applied settings. Unknown words are reported before any value is looked at.
base::Result<AsmOptions, std::string> apply_case_options(const test_support::CaseHeader& header,
                                                         AsmOptions o,
                                                         std::span<const std::string_view> own) {
  std::vector<std::string_view> known(std::begin(kAssemblerWords), std::end(kAssemblerWords));
  known.insert(known.end(), own.begin(), own.end());
  if (auto w = header.unknown_word(known)) return base::err("unknown options word " + *w);
  if (auto name = header.value("dialect")) {
    const auto d = dialect::from_name(*name);
    if (!d) return base::err("unknown dialect " + *name);
    o.dialect = *d;
  }
  // Returns the error text, where empty means success or that the key is absent; in both failing
  // cases the field keeps its value. The limit is checked on the 64-bit number, so cpu=256 is
  // refused and not narrowed to 0.
  const auto small = [&](std::string_view key, std::uint64_t limit,
                         std::uint8_t& field) -> std::string {
    const auto text = header.value(key);
    if (!text) return "";
    const auto v = header_number(*text);
    if (!v || *v > limit) return std::string(key) + "=" + *text + " is out of range";
    field = static_cast<std::uint8_t>(*v);
    return "";
  };
  // Both calls run before the loop looks at either result, and with two bad values the cpu error
  // is the one returned.
  for (std::string e : {small("cpu", 6, o.cpu), small("fpu", 5, o.fpu)})
    if (!e.empty()) return base::err(std::move(e));
  if (auto kind = header.value("output")) {
    const auto* k = std::find_if(std::begin(kOutputNames), std::end(kOutputNames),
                                 [&](auto& p) { return p.first == *kind; });
    if (k == std::end(kOutputNames)) return base::err("unknown output " + *kind);
    o.output = k->second;
  }
  if (auto mask = header.value("switches")) {
    const auto v = header_number(*mask);
    // Parsing in 64 bits lets 0x100000000 be seen as too large; the cast below would cut it to 0.
    if (!v || *v > 0xffffffffu) return base::err("switches=" + *mask + " is no 32-bit mask");
    o.switch_mask = static_cast<std::uint32_t>(*v);
  }
  return o;
}

AsmOptions corpus_options(std::string_view text) {
  AsmOptions o = lib::default_options();
  o.fixed_date = 0;
  o.fixed_time = 0;
  const test_support::CaseHeader header = test_support::case_header(text);
  // The other suites' words are accepted here and read by their runners.
  std::vector<std::string_view> theirs;
  // Every word of the header is passed as known, so none is refused as unknown and only a bad
  // value can fail. The views point into header.options, so header must outlive the call.
  for (const std::string& w : header.options) theirs.push_back(w);
  auto applied = apply_case_options(header, o, theirs);
  // One bad value drops all the settings of the source: with dialect=gas cpu=9 the result is the
  // defaults with the fixed date and time, since o was passed by copy.
  return applied.ok() ? std::move(applied).value() : o;
}

std::vector<std::filesystem::path> sources_under(const std::filesystem::path& dir) {
  namespace stdfs = std::filesystem;
  std::vector<stdfs::path> files;
  // Iterating over a directory that does not exist would throw.
  if (!stdfs::exists(dir)) return files;
  for (const auto& e : stdfs::recursive_directory_iterator(dir))
    if (e.is_regular_file() && e.path().extension() == ".s") files.push_back(e.path());
  // Directory iteration has no fixed order; sorting keeps the runs alike.
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::filesystem::path> corpus_and_seed_files() {
  namespace stdfs = std::filesystem;
  const stdfs::path data = KZ_TEST_DATA_DIR;
  // Sources too large or slow to assemble once per road: two that write
  // megabytes of fill, and a self-calling macro whose expansion alone takes
  // seconds (the fuzz kit keeps it to check it stays within the budgets).
  const std::string_view kHuge[] = {"cnop_large_alignment.s", "org_fill_wrap.s", "fanning_macro.s"};
  std::vector<stdfs::path> files;
  for (const stdfs::path& dir : {data, data.parent_path() / "fuzz"}) {
    for (stdfs::path& path : sources_under(dir)) {
      // Compared by file name alone, so the match holds in either tree and at any depth.
      if (std::find(std::begin(kHuge), std::end(kHuge), path.filename().string()) ==
          std::end(kHuge))
        files.push_back(std::move(path));
    }
  }
  // Each tree's list came sorted, but the two were appended one after the other.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace asm_core::testing
