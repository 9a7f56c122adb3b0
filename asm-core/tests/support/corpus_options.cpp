#include "support/corpus_options.hpp"

#include <algorithm>
#include <sstream>
#include <string>

#include "asm-core/assemble.hpp"
#include "asm-core/dialect.hpp"

namespace asm_core::testing {

AsmOptions corpus_options(std::string_view text) {
  AsmOptions o = lib::default_options();
  o.fixed_date = 0;
  o.fixed_time = 0;
  std::istringstream in{std::string(text.substr(0, text.find('\n')))};
  std::string word;
  if (!(in >> word) || word != ";" || !(in >> word) || word != "dialect") return o;
  if (in >> word) {
    if (auto d = dialect::from_name(word)) o.dialect = *d;
  }
  while (in >> word) {
    if (word == "raw") o.output = OutputKind::RawImage;
    if (word.starts_with("cpu=")) o.cpu = static_cast<std::uint8_t>(std::stoi(word.substr(4)));
    if (word.starts_with("switches="))
      o.switch_mask = static_cast<std::uint32_t>(std::stoul(word.substr(9), nullptr, 0));
  }
  return o;
}

std::vector<std::filesystem::path> sources_under(const std::filesystem::path& dir) {
  namespace stdfs = std::filesystem;
  std::vector<stdfs::path> files;
  if (!stdfs::exists(dir)) return files;
  for (const auto& e : stdfs::recursive_directory_iterator(dir))
    if (e.is_regular_file() && e.path().extension() == ".s") files.push_back(e.path());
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
      if (std::find(std::begin(kHuge), std::end(kHuge), path.filename().string()) ==
          std::end(kHuge))
        files.push_back(std::move(path));
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace asm_core::testing
