// The flavour rules: the GEMDOS name check, making a path absolute, and the
// normal form of a name.
//
// absolute_path works on a list of components (prefix, root, "..", names);
// only a path with a drive or share prefix resolves ".." itself, because it
// cannot climb above the drive. A plain path keeps its ".." for the
// resolver, which follows the real parent of the directory it reached
// through links.
#include "fs/flavor.hpp"

#include <fmt/format.h>

#include <vector>

#include "fs/path.hpp"

namespace fs {

namespace {

// The text must be the drive and nothing more: "C:" passes, "C:x" does not.
bool is_drive_name(std::string_view s) {
  return s.size() == 2 && path_starts_with_drive(s);
}

IoError bad_name(std::string message) {
  return IoError(IoErrorKind::InvalidFilename, std::move(message));
}

bool is_gemdos_forbidden(char c) {
  return std::string_view(" \"*+,;<=>?[]|").find(c) != std::string_view::npos;
}

// Checks one path component in a fixed order: forbidden characters, number of dots, stem,
// extension. The first failure decides the message, so "A.B.C" is reported for its dots. "README"
// passes, while "README." fails for its empty extension and ".TXT" for its empty stem.
IoResult<void> check_8_3_piece(std::string_view piece) {
  for (char c : piece) {
    if (is_gemdos_forbidden(c)) {
      return base::err(
          bad_name(fmt::format("Invalid character in Atari GEMDOS filename: '{}'", piece)));
    }
  }
  std::size_t dot = piece.find('.');
  // Without a dot, substr(0, npos) takes the whole piece as the stem.
  std::string_view stem = piece.substr(0, dot);
  if (dot != std::string_view::npos && piece.find('.', dot + 1) != std::string_view::npos) {
    return base::err(
        bad_name(fmt::format("Atari 8.3 filename cannot contain multiple dots: '{}'", piece)));
  }
  if (stem.empty() || stem.size() > 8) {
    return base::err(bad_name(fmt::format(
        "Atari 8.3 filename stem must be 1..8 chars (got {} chars in '{}')", stem.size(), stem)));
  }
  if (dot != std::string_view::npos) {
    std::string_view ext = piece.substr(dot + 1);
    if (ext.empty() || ext.size() > 3) {
      return base::err(bad_name(
          fmt::format("Atari 8.3 filename extension must be 1..3 chars (got {} chars in '{}')",
                      ext.size(), ext)));
    }
  }
  return base::ok;
}

enum class Comp : std::uint8_t { Prefix, Root, Parent, Name };

struct Component {
  Comp kind;
  std::string text;
};

}  // namespace

std::string debug(const Flavor& f) {
  switch (f.kind) {
    case Flavor::Kind::Posix:
      return "Posix";
    case Flavor::Kind::Windows:
      return "Windows";
    case Flavor::Kind::AtariTos:
      break;
  }
  return fmt::format("AtariTos {{ strict_8_3: {}, drive_letters: {} }}", f.strict_8_3,
                     f.drive_letters);
}

// Flavours other than Atari accept any path here. For Atari the drive letter is checked even when
// strict 8.3 names are off; the names themselves are checked only when they are on.
IoResult<void> validate_path(const Flavor& f, std::string_view path) {
  if (!f.is_atari()) return base::ok;
  std::string text = path_as_text(path);
  std::string_view rest = text;
  if (path_starts_with_drive(text)) {
    if (!f.drive_letters) {
      return base::err(
          bad_name("Drive letters disabled under this Atari TOS flavor configuration"));
    }
    char letter = text[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    // The letter was raised to upper case just before, so "c:" and "C:" are judged alike, and the
    // message shows the upper-case form.
    if (letter < 'A' || letter > 'P') {
      return base::err(bad_name(fmt::format("Invalid Atari GEMDOS drive letter: {}:", letter)));
    }
    // The drive must not count towards the first stem: "C:LONGNAME" has a stem of 8 characters,
    // but would have 10 with the drive left on.
    rest.remove_prefix(2);
  }
  if (!f.strict_8_3) return base::ok;
  std::size_t i = 0;
  // The bound includes rest.size(), so an empty path or a trailing separator gives one last empty
  // piece, which is skipped. After the last piece i becomes size + 1 and the loop ends.
  while (i <= rest.size()) {
    std::size_t j = i;
    while (j < rest.size() && !is_path_separator(rest[j])) ++j;
    std::string_view piece = rest.substr(i, j - i);
    // Empty pieces come from doubled, leading or trailing separators. They and the two dot names
    // are navigation, not file names, and would fail the stem check.
    if (!piece.empty() && piece != "." && piece != "..") {
      auto r = check_8_3_piece(piece);
      if (!r) return r;
    }
    i = j + 1;
  }
  return base::ok;
}

std::string normalize_name(const Flavor& f, std::string_view name) {
  std::string out(name);
  if (f.folds_case()) {
    // Only ASCII letters are raised. Other bytes stay as they are, so the length never changes.
    for (char& c : out) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return out;
}

// Joins the path to cwd, splits the result into components, reduces them to a list, and writes the
// list out with "/" between names. The work is done on the text alone, with no file system access.
std::string absolute_path(const Flavor& f, std::string_view cwd, std::string_view path) {
  std::string text = path_as_text(path);
  if (f.folds_case()) {
    for (char& c : text) {
      if (c == '\\') c = '/';
    }
  }
  // A text with a prefix stands alone; a rooted one takes the current
  // directory's prefix; anything else goes below the current directory.
  std::string joined = path_join(cwd, text);

  std::vector<Component> comps;
  std::size_t p = path_prefix_length(joined);
  std::size_t i = 0;
  if (p > 0) {
    comps.push_back({Comp::Prefix, joined.substr(0, p)});
    // Two leading separators mark a share, which counts as rooted even with nothing after it. A
    // drive is rooted only when a separator follows: "C:/x" gets a Root component, "C:x" does not.
    bool share = joined.size() >= 2 && is_path_separator(joined[0]) && is_path_separator(joined[1]);
    if (share || (p < joined.size() && is_path_separator(joined[p])))
      comps.push_back({Comp::Root, {}});
    i = p;
  } else if (!joined.empty() && is_path_separator(joined[0])) {
    comps.push_back({Comp::Root, {}});
  }
  while (i <= joined.size()) {
    std::size_t j = i;
    while (j < joined.size() && !is_path_separator(joined[j])) ++j;
    std::string piece = joined.substr(i, j - i);
    // ".." is kept as its own component because its meaning depends on what the path starts with,
    // which is settled below. "." and empty pieces are dropped at once.
    if (piece == "..") {
      comps.push_back({Comp::Parent, {}});
    } else if (!piece.empty() && piece != ".") {
      comps.push_back({Comp::Name, std::move(piece)});
    }
    i = j + 1;
  }

  std::vector<Component> list;
  // A first name that is just a drive, such as "C:", is treated like a prefix too.
  auto drive_like = [](const Component& c) {
    return c.kind == Comp::Prefix || (c.kind == Comp::Name && is_drive_name(c.text));
  };
  for (auto& c : comps) {
    switch (c.kind) {
      case Comp::Prefix:
        list.clear();
        list.push_back(std::move(c));
        break;
      case Comp::Root:
        // A root discards what was collected before it but keeps a leading drive, so the list
        // becomes drive, then root.
        if (!list.empty() && drive_like(list.front())) {
          list.resize(1);
        } else {
          list.clear();
        }
        list.push_back(std::move(c));
        break;
      case Comp::Parent:
      case Comp::Name:
        list.push_back(std::move(c));
        break;
    }
  }

  // Nothing is left when the joined text is empty or consists only of "." pieces.
  if (list.empty()) return "/";
  auto ends_with_separator = [](const std::string& s) {
    return !s.empty() && is_path_separator(s.back());
  };
  std::string out;
  if (drive_like(list.front())) {
    out = list.front().text;
    std::vector<std::string> stack;
    bool rooted = false;
    for (std::size_t k = 1; k < list.size(); ++k) {
      switch (list[k].kind) {
        case Comp::Root:
          stack.clear();
          rooted = true;
          break;
        case Comp::Parent:
          // At the top there is nothing to remove, so the extra ".." has no effect. For
          // "C:/a/../../b" the stack goes from [a] to empty, stays empty, then holds [b], giving
          // "C:/b".
          if (!stack.empty()) stack.pop_back();
          break;
        case Comp::Name:
          stack.push_back(list[k].text);
          break;
        case Comp::Prefix:
          break;
      }
    }
    // A bare root keeps its separator, so "C:/" does not shrink to "C:". When names follow, the
    // loop below puts in the separator, also for a drive without a root: "C:" and "x" give "C:/x".
    if (rooted && stack.empty()) out += '/';
    for (const auto& s : stack) {
      if (!ends_with_separator(out)) out += '/';
      out += s;
    }
    return out;
  }
  auto text_of = [](const Component& c) -> std::string {
    switch (c.kind) {
      case Comp::Root:
        return "/";
      case Comp::Parent:
        return "..";
      default:
        return c.text;
    }
  };
  out = text_of(list.front());
  for (std::size_t k = 1; k < list.size(); ++k) {
    if (list[k].kind == Comp::Root) {
      out = "/";
      continue;
    }
    // Keeps the root from being doubled: "/" and "a" give "/a", then "b" gives "/a/b". A ".." is
    // written out unchanged, so "/a/../b" stays as it is.
    if (!ends_with_separator(out)) out += '/';
    out += text_of(list[k]);
  }
  if (out.empty()) out = "/";
  return out;
}

}  // namespace fs
