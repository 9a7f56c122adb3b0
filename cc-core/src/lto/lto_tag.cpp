// The unit tag: a short identifier made from a file name, used in the
// names of generated symbols so that merged units keep them apart.
//
// Non-ASCII alphanumerics are kept; classification uses the C library's
// wide-character tables under a UTF-8 locale, held once per process.
#include <locale.h>
#include <wctype.h>

#include "cc-core/ir/strings.hpp"
#include "ir/ir_utf8.hpp"

namespace cc_core::lto {
namespace {

bool unicode_alnum(char32_t cp) {
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (loc != static_cast<locale_t>(0)) return iswalnum_l(static_cast<wint_t>(cp), loc) != 0;
  // Without the locale tables: the Latin-1 letters.
  return (cp >= 0xC0 && cp <= 0xFF && cp != 0xD7 && cp != 0xF7) || cp == 0xAA || cp == 0xB5 ||
         cp == 0xBA;
}

}  // namespace

bool sanitize_unit_tag(std::string_view text, std::size_t n, std::string& out) {
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < text.size() && count <= n) {
    char32_t cp = utf8::next(text, i);
    if (cp >= 'a' && cp <= 'z') {
      out += static_cast<char>(cp - 'a' + 'A');
    } else if ((cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9')) {
      out += static_cast<char>(cp);
    } else if (cp >= 0x80 && unicode_alnum(cp)) {
      utf8::append(out, cp);
    } else {
      out += '_';
    }
    ++count;
  }
  return i >= text.size() && count <= n;
}

}  // namespace cc_core::lto
