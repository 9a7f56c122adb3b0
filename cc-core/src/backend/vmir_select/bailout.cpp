// One thread-local record holds the reason, the detail and the label
// counter; it is created with its defaults the first time a thread asks.
#include "backend/vmir_select/bailout.hpp"

namespace cc_core::vmir_select {

namespace {
struct BailoutState {
  const char* reason = kDefaultBailout;
  std::optional<std::string> detail;
  std::uint32_t labels = 0;
};
BailoutState& state() {
  thread_local BailoutState s;
  return s;
}
}  // namespace

const char*& bailout_reason_slot() {
  return state().reason;
}
void set_bailout_reason(const char* reason) {
  state().reason = reason;
  state().detail.reset();
}
const char* take_bailout_reason() {
  const char* r = state().reason;
  state().reason = kDefaultBailout;
  return r;
}
const char* bailout_reason() {
  return state().reason;
}
void set_bailout_detail(std::string detail) {
  state().detail = std::move(detail);
}
std::optional<std::string> take_bailout_detail() {
  auto d = std::move(state().detail);
  state().detail.reset();
  return d;
}
void clear_bailout_detail() {
  state().detail.reset();
}
bool has_bailout_detail() {
  return state().detail.has_value();
}
std::uint32_t label_number() {
  return state().labels;
}
void set_label_number(std::uint32_t n) {
  state().labels = n;
}
std::uint32_t next_label_number() {
  return state().labels++;
}

}  // namespace cc_core::vmir_select
