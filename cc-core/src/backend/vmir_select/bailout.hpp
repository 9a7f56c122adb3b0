// The thread-local state of selection that outlives one call: the bail-out
// reason (a static text, "select-bailout" by default), an optional detail,
// and the label counter the selectors number their local labels from.
//
// Each thread has its own copy; a caller reads the reason and the detail on
// the thread that ran the selection, before selecting anything else there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace cc_core::vmir_select {

inline constexpr const char* kDefaultBailout = "select-bailout";

// The thread's reason slot, created on first use holding "select-bailout".
const char*& bailout_reason_slot();
// Stores the reason and discards the detail.
void set_bailout_reason(const char* reason);
// Returns the reason and stores "select-bailout" in its place.
const char* take_bailout_reason();
// The reason as it stands, without taking it.
const char* bailout_reason();

void set_bailout_detail(std::string detail);
std::optional<std::string> take_bailout_detail();
void clear_bailout_detail();
bool has_bailout_detail();

std::uint32_t label_number();
void set_label_number(std::uint32_t n);
// Reads the counter and stores it plus one.
std::uint32_t next_label_number();

}  // namespace cc_core::vmir_select
