// Text forms of evaluation records for the data-driven tests: only what
// differs from a fresh record is shown, one field per line.
#pragma once

#include <string>

#include "zmk/scope.hpp"

namespace zmk_test {

std::string render_settings(const zmk::EffectiveSettings& s, const std::string& indent);
// `base_vars`: variables left out when their value is the same.
std::string render_scope(const zmk::TargetScope& s, const zmk::Variables& base_vars, const std::string& indent);
std::string render_action(const zmk::FileAction& a);
// The canonical text of a loaded graph.
std::string render_graph(const zmk::BuildGraph& g);

}  // namespace zmk_test
