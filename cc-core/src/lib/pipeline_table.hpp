// Pipelines as data: a pipeline is a table of rows, each a named step with
// its gate, its pass and the clean-up chain that follows it, run by one
// loop. A chain is named once and shared by the rows that end with it; its
// steps' names are patterns whose "{}" takes the tag of the row they follow
// ("dce-{}" after a row tagged "post-sccp" is "dce-post-sccp").
//
// A row's chain runs when the row changed the IR, always, or when the row
// closes a group: then it runs when any row of the group changed (a row
// that joins the group adds its answer to the group's). Gates are named
// predicates over the options, evaluated once per run.
//
// A run type R gives the loop `bool stopped`, `StepName current`,
// `bool on(Gate)` and `hook(const StepName&, const PassOutcome&)`.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cc-core/lib/pass_outcome.hpp"

namespace cc_core::pipeline::table {

// The name a step is hooked under.
struct StepName {
  std::string_view pattern;
  std::string_view tag;
  std::string text() const {
    const auto at = pattern.find("{}");
    if (at == std::string_view::npos) return std::string(pattern);
    std::string out(pattern.substr(0, at));
    out += tag;
    out += pattern.substr(at + 2);
    return out;
  }
};

// How a step's answer is reported: as changed or missed, as executed (the
// step answers nothing), by the pass itself under `current`, or not at all
// (a step the after-pass hook does not see).
enum class Report : std::uint8_t { changed, executed, own, none };

// When a row's chain runs.
enum class When : std::uint8_t { changed, always, group };

template <class R, class Gate>
struct Chain;

template <class R, class Gate>
struct Step {
  std::string_view name;
  Gate gate;
  bool (*pass)(R&);
  Report report = Report::changed;
};

template <class R, class Gate>
struct Chain {
  std::string_view name;
  std::span<const Step<R, Gate>> steps;
};

template <class R, class Gate>
struct Row;

// Rows a row runs over each function of the module, in place of a pass.
template <class R, class Gate>
struct Table {
  std::string_view name;
  std::span<const Row<R, Gate>> rows;
};

template <class R, class Gate>
struct Row {
  std::string_view name;
  Gate gate;
  bool (*pass)(R&);
  const Chain<R, Gate>* chain = nullptr;
  std::string_view tag = {};
  When when = When::changed;
  bool joins = false;
  Report report = Report::changed;
  // With `each`, the row runs that table over every function (by
  // run_each_function, or R's own `bool each_function(std::span<const
  // Row>)`), true when a chain ran in one of them; `pass` is then not
  // called.
  const Table<R, Gate>* each = nullptr;
  // A clean-up that belongs to the step: it runs when the step changed the
  // IR, before the step is reported, so the report sees the tidied IR.
  const Chain<R, Gate>* first = nullptr;
};

struct GateName {
  std::string_view name;
  std::string_view meaning;
};

template <class R, class Gate>
void run_chain(R& r, const Chain<R, Gate>& chain, std::string_view tag);

// Runs one step, then its own clean-up when it changed the IR, and hooks
// it; true when it changed the IR and the run goes on.
template <class R, class Gate>
bool run_step(R& r, StepName name, bool (*pass)(R&), Report report,
              const Chain<R, Gate>* first = nullptr) {
  if (r.stopped) return false;
  r.current = name;
  bool changed = pass(r);
  if (first && changed && !r.stopped) {
    run_chain(r, *first, name.tag);
    r.current = name;
  }
  if (report == Report::changed) {
    r.hook(name, PassOutcome::from_changed(changed));
  } else if (report == Report::executed) {
    r.hook(name, PassOutcome::executed());
    changed = false;
  }
  return changed && !r.stopped;
}

template <class R, class Gate>
void run_chain(R& r, const Chain<R, Gate>& chain, std::string_view tag) {
  for (const auto& s : chain.steps) {
    if (r.stopped) return;
    if (r.on(s.gate)) run_step<R, Gate>(r, {s.name, tag}, s.pass, s.report);
  }
}

template <class R, class Gate>
bool run_each_function(R& r, std::span<const Row<R, Gate>> rows);

// The loop every table runs by; true when a row's chain ran.
template <class R, class Gate>
bool run_rows(R& r, std::span<const Row<R, Gate>> rows) {
  bool group = false, chained = false;
  for (const auto& row : rows) {
    if (r.stopped) return chained;
    if (!r.on(row.gate)) continue;
    bool changed = false;
    if (!row.each) {
      changed = run_step<R, Gate>(r, {row.name, {}}, row.pass, row.report, row.first);
    } else if constexpr (requires { r.each_function(row.each->rows); }) {
      changed = r.each_function(row.each->rows) && !r.stopped;
    } else if constexpr (requires { r.m.functions; }) {
      changed = run_each_function<R, Gate>(r, row.each->rows) && !r.stopped;
    }
    if (row.joins || row.when == When::group) group = group || changed;
    bool fire = changed;
    if (row.when == When::always) fire = true;
    if (row.when == When::group) {
      fire = group;
      group = false;
    }
    if (row.chain && fire) {
      run_chain(r, *row.chain, row.tag);
      chained = true;
    }
  }
  return chained;
}

// The loop of a row with `each`: the rows over each function of `r.m` in
// turn, with `r.f` on it and, when R has one, `r.enter(f)` called first;
// true when a chain ran in one of them.
template <class R, class Gate>
bool run_each_function(R& r, std::span<const Row<R, Gate>> rows) {
  bool chained = false;
  for (auto& fn : r.m.functions) {
    r.f = &fn;
    if constexpr (requires { r.enter(fn); }) r.enter(fn);
    chained = run_rows<R, Gate>(r, rows) || chained;
    r.f = nullptr;
    if (r.stopped) break;
  }
  return chained;
}

// The gates' names and meanings, each chain once, then the rows, one a line.
template <class R, class Gate>
std::string describe(std::string_view title, std::span<const GateName> gates,
                     std::span<const Row<R, Gate>> rows, bool list_gates = true) {
  std::string out = std::string(title) + "\n";
  auto gate_name = [&](Gate g) { return std::string(gates[static_cast<std::size_t>(g)].name); };
  auto pad = [](std::string s, std::size_t w) {
    s.append(s.size() < w ? w - s.size() : 1, ' ');
    return s;
  };
  if (list_gates) out += "gates:\n";
  for (const auto& g : list_gates ? gates : std::span<const GateName>{})
    out += "  " + pad(std::string(g.name), 20) + std::string(g.meaning) + "\n";
  if (std::any_of(rows.begin(), rows.end(), [](const auto& row) { return row.chain || row.first; }))
    out += "chains:\n";
  std::vector<const Chain<R, Gate>*> seen;
  for (const auto& row : rows) {
    for (const Chain<R, Gate>* chain : {row.first, row.chain}) {
      if (!chain || std::find(seen.begin(), seen.end(), chain) != seen.end()) continue;
      seen.push_back(chain);
      out += "  " + std::string(chain->name) + ":";
      for (const auto& s : chain->steps) {
        out += " " + std::string(s.name);
        if (s.report == Report::none) out += "(unhooked)";
        if (gates[static_cast<std::size_t>(s.gate)].name != "always")
          out += "[" + gate_name(s.gate) + "]";
      }
      out += "\n";
    }
  }
  out += "rows:\n";
  for (const auto& row : rows) {
    std::string line = "  " + pad(std::string(row.name), 36) + pad(gate_name(row.gate), 18);
    if (row.each) line += "each function: " + std::string(row.each->name) + " ";
    if (row.report == Report::none && !row.each) line += "unhooked ";
    if (row.joins) line += "joins ";
    if (row.first) line += "tidied by " + std::string(row.first->name) + " before its report; ";
    if (row.chain) {
      static constexpr std::string_view when[] = {"then", "always", "after the group"};
      line += std::string(when[static_cast<std::size_t>(row.when)]) + " " +
              std::string(row.chain->name);
      if (!row.tag.empty()) line += " (" + std::string(row.tag) + ")";
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == ';')) line.pop_back();
    out += line + "\n";
  }
  for (const auto& row : rows)
    if (row.each)
      out += "\n" + describe<R, Gate>(std::string(title) + ", each function: " +
                                         std::string(row.each->name),
                                     gates, row.each->rows, false);
  return out;
}

}  // namespace cc_core::pipeline::table
