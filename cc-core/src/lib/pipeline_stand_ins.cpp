// Neutral stand-ins for the steps of optimisation subsystems that the
// compiler does not contain yet, with a per-thread override for tests.
#include <utility>

#include "cc-core/lib/pipeline.hpp"
#include "cc-core/lib/stand_ins.hpp"

namespace cc_core::stand_in {
namespace {

using Answers = std::vector<std::pair<std::string, int>>;
thread_local Answers* g_answers = nullptr;

}  // namespace

bool changed(std::string_view pass) {
  if (!g_answers) return false;
  for (auto& [name, count] : *g_answers) {
    if (name == pass && count > 0) {
      --count;
      return true;
    }
  }
  return false;
}

ScopedAnswers::ScopedAnswers(std::vector<std::pair<std::string, int>> answers)
    : previous_(g_answers) {
  g_answers = new Answers(std::move(answers));
}

ScopedAnswers::~ScopedAnswers() {
  delete g_answers;
  g_answers = static_cast<Answers*>(previous_);
}

}  // namespace cc_core::stand_in
