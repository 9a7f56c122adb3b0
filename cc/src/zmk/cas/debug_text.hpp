// The one-line self-description of the build records that enter cache keys
// and digests: a record's type name, " { ", each field as "name: value"
// joined by ", ", and " }"; texts in double quotes with escapes, absent
// values None, present ones Some(...), lists in brackets. Every cache key
// hashes these texts, so any change to them invalidates every cache.
#pragma once

#include <string>
#include <string_view>

#include "zmk/records.hpp"

namespace cc::cas {

// A text in double quotes: backslash, quote, line break, tab and carriage
// return escaped, other control characters as \u{hex}.
std::string debug_quoted(std::string_view text);
std::string debug_text(const zmk::EffectiveSettings& s);

}  // namespace cc::cas
