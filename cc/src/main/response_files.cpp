// Response files: "@path" arguments replaced by the words of the file.
//
// The words follow shell-like quoting without any expansion: single quotes
// keep everything, double quotes honour a few backslash escapes, and outside
// quotes a backslash escapes only blanks, quotes, "#" and itself, so Windows
// paths need no quoting. Expansion is bounded twice: by nesting depth (a file
// naming itself ends there) and by the number of arguments met on the way,
// so a small file that names another many times over cannot exhaust memory
// or time.
#include <fmt/format.h>

#include "cc/args.hpp"
#include "main/utf8.hpp"

namespace cc::main {

std::vector<std::string> split_response_text(std::string_view text) {
  enum class State { Plain, Single, Double };
  std::vector<std::string> words;
  std::string word;
  bool started = false;
  State state = State::Plain;
  auto end_word = [&] {
    if (started) words.push_back(std::move(word));
    word.clear();
    started = false;
  };
  std::size_t i = 0;
  const std::size_t n = text.size();
  // The character at byte position p, and its length.
  auto at = [&](std::size_t p) { return decode_utf8_at(text, p); };
  while (i < n) {
    const DecodedChar ch = at(i);
    const std::string_view raw = text.substr(i, ch.size);
    switch (state) {
      case State::Plain:
        if (ch.valid && is_unicode_space(ch.code)) {
          end_word();
          i += ch.size;
        } else if (ch.code == '\'') {
          started = true;
          state = State::Single;
          ++i;
        } else if (ch.code == '"') {
          started = true;
          state = State::Double;
          ++i;
        } else if (ch.code == '\\') {
          if (i + 1 >= n) {
            word += '\\';
            started = true;
            ++i;
            break;
          }
          const char next = text[i + 1];
          switch (next) {
            case '\t': case '\f': case ' ': case '"': case '#': case '\'': case '\\':
              word += next;
              started = true;
              i += 2;
              break;
            case '\n':
              i += 2;
              break;
            case '\r':
              i += 2;
              if (i < n && text[i] == '\n') ++i;
              break;
            default:
              // The backslash stays; the next character is handled as usual.
              word += '\\';
              started = true;
              ++i;
              break;
          }
        } else {
          word += raw;
          started = true;
          i += ch.size;
        }
        break;
      case State::Single:
        if (ch.code == '\'') {
          state = State::Plain;
        } else {
          word += raw;
        }
        i += ch.size;
        break;
      case State::Double:
        if (ch.code == '"') {
          state = State::Plain;
          ++i;
        } else if (ch.code == '\\') {
          if (i + 1 >= n) {
            word += '\\';
            ++i;
            break;
          }
          const char next = text[i + 1];
          if (next == '"' || next == '$' || next == '\\' || next == '`') {
            word += next;
            i += 2;
          } else if (next == '\n') {
            i += 2;
          } else {
            word += '\\';
            ++i;  // the next character is then added as it is
          }
        } else {
          word += raw;
          i += ch.size;
        }
        break;
    }
  }
  end_word();
  return words;
}

namespace {

constexpr std::string_view kDepthMessage =
    "da-zo: error: recursive response file inclusion exceeds depth limit (10)";

struct Expansion {
  const ResponseReader& read;
  std::size_t met = 0;  // words of files and references seen so far
  std::vector<std::string> out;
};

base::Result<void, std::string> expand_into(Expansion& x, const std::vector<std::string>& args,
                                            unsigned depth) {
  if (depth > kMaxResponseDepth) return base::err(std::string(kDepthMessage));
  for (const auto& a : args) {
    const bool reference = a.size() >= 2 && a[0] == '@';
    // Words of files and the references themselves count; the command
    // line's own arguments do not.
    if ((depth > 0 || reference) && ++x.met > kMaxResponseArguments) {
      return base::err(fmt::format(
          "da-zo: error: response files expand to more than {} arguments", kMaxResponseArguments));
    }
    if (reference) {
      const std::string path = a.substr(1);
      auto text = x.read(path);
      if (!text.ok()) {
        return base::err(
            fmt::format("da-zo: error: cannot read response file '{}': {}", path, text.error()));
      }
      const auto words = split_response_text(*text);
      auto r = expand_into(x, words, depth + 1);
      if (!r.ok()) return r;
    } else {
      x.out.push_back(a);
    }
  }
  return base::ok;
}

}  // namespace

base::Result<std::vector<std::string>, std::string> expand_response_files(
    const std::vector<std::string>& args, unsigned depth, const ResponseReader& read) {
  Expansion x{read, 0, {}};
  auto r = expand_into(x, args, depth);
  if (!r.ok()) return base::err(std::move(r).error());
  return std::move(x.out);
}

base::Result<std::vector<std::string>, std::string> expand_response_files(
    const std::vector<std::string>& args, unsigned depth, const DriverContext& ctx) {
  return expand_response_files(args, depth, context_reader(ctx));
}

}  // namespace cc::main
