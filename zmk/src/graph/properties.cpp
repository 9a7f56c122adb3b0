/*
 * Applies one assignment statement of a build file to a target's scope. set_target_property makes
 * a short-lived Setter whose run() finds the key in a chain of comparisons; a helper evaluates the
 * value to the type the property needs, then a small function writes it to the TargetScope or its
 * settings. Evaluation and validation come before the write, so a failed statement leaves the
 * scope as it was. List properties take the operator into account, while scalar ones overwrite for
 * '=' and '+=' alike. Statements must run in source order, because '+=', '-=' and '!' entries act
 * on what the scope already holds.
 */
#include "zmk/properties.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <unordered_map>

#include "zmk/list_edit.hpp"
#include "zmk/paths.hpp"
#include "zmk/text.hpp"
#include "zmk/values.hpp"

namespace zmk::graph {

namespace {

using Void = base::Result<void, BuildError>;

// The keys that accept '-='. run() checks this table before it dispatches, so a new list property
// needs its spellings here as well as a branch there; otherwise '-=' is refused even if the branch
// could handle it. Both spellings of a property are separate entries.
constexpr std::array<std::string_view, 29> kListKeys = {
    "define",         "defines",       "export_define", "export_defines", "asm_define",         "asm_defines",
    "include",        "includes",      "export_include", "export_includes", "sys_includes",     "isystem",
    "iquote",         "quote_includes", "idirafter",     "idirafter_includes", "force_include", "force_includes",
    "warnings",       "cflags",        "ppflags",       "asflags",        "ldflags",            "arflags",
    "lib_dirs",       "libs",          "objects",       "deps",           "sources"};

bool one_of(std::string_view key, std::initializer_list<std::string_view> keys) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Lets an empty string in the build file take a setting back to unset, so that code testing the
// optional sees no value rather than an empty one.
std::optional<std::string> optional_text(std::string t) {
  if (t.empty()) return std::nullopt;
  return t;
}

// The name of a define entry for `undef`: without "-D", up to "=".
std::string_view undef_name(std::string_view e) {
  // "-DFOO=1" gives "FOO", and so does plain "FOO": without an '=' find returns npos, and substr
  // then takes the whole rest. The result is a view into the entry and must not outlive it.
  if (e.size() >= 2 && e.starts_with("-D")) e.remove_prefix(2);
  return e.substr(0, e.find('='));
}

// Evaluates and applies a single statement. It keeps references and views to the constructor's
// arguments and owns none of them, so it may live no longer than they do; set_target_property uses
// it as a temporary within one expression.
class Setter {
 public:
  Setter(EvalContext& ctx, const StmtAssign& stmt, TargetScope& scope, std::string_view base_dir,
         const std::string& file)
      : ctx_(ctx), st_(stmt), scope_(scope), base_(base_dir), file_(file),
        env_{ctx, scope, base_dir, file} {}

  Void run() {
    const std::string& key = st_.key;
    // This comes ahead of the key lookup, so the scalar branches below never see Remove and need
    // no case for it. It also means that '-=' on an unknown key reports this error and not
    // "unknown property".
    if (st_.op == AssignOp::Remove && std::find(kListKeys.begin(), kListKeys.end(), key) == kListKeys.end())
      return fail(fmt::format("'-=' is only supported on list properties, not '{}'", key), st_.span);
    EffectiveSettings& s = scope_.settings;
    if (key == "name" || key == "filename") {
      // Both spellings set the same field and both variables, so later statements in the same
      // scope can read the new value under either name. The string is moved only in the last use,
      // after the two copies have been taken.
      return text([&](std::string t) {
        scope_.filename = t;
        scope_.vars["filename"] = BuildValue{t};
        scope_.vars["name"] = BuildValue{std::move(t)};
      });
    }
    if (key == "ext") {
      // The text is kept as written, with or without a leading dot. resolve_target adds the dot
      // when it builds the output name and strips it when it derives the format from the
      // extension.
      return text([&](std::string t) {
        scope_.ext = t;
        scope_.vars["ext"] = BuildValue{std::move(t)};
      });
    }
    if (key == "format") return format();
    // A relative directory is taken from the directory of the statement (base_dir), not from the
    // process's working directory.
    if (key == "output_dir") return text([&](std::string t) { scope_.output_dir = resolve_path(base_, t); });
    if (key == "default" || key == "default_build") return flag([&](bool b) { scope_.default_ = b; });
    if (key == "compiler") return text([&](std::string t) { s.compiler = optional_text(std::move(t)); });
    if (key == "archiver") return text([&](std::string t) { s.archiver = optional_text(std::move(t)); });
    if (key == "linker") return text([&](std::string t) { s.linker = optional_text(std::move(t)); });
    // Numbers are accepted beside strings, so cpu = 68020 and cpu = "68020" both end up as text.
    if (key == "cpu") return text_or_int([&](std::string t) { s.cpu = std::move(t); });
    // An empty value and "none" both unset the field, so no FPU option is rendered later. The
    // comparison is exact, without trimming or folding case.
    if (key == "fpu")
      return text_or_int([&](std::string t) { s.fpu = (t.empty() || t == "none") ? std::nullopt : std::optional(t); });
    if (key == "std") return text([&](std::string t) { s.std_mode = std::move(t); });
    if (key == "dialect")
      return checked(s.dialect, {"gcc", "purec", "vbcc", "ahcc", "sozobon", "alcyon", "none"},
                     "unknown compiler dialect '{}' (expected 'gcc', 'purec', 'vbcc', 'ahcc', 'sozobon', 'alcyon', "
                     "or 'none')");
    if (key == "asm_dialect")
      return checked(s.asm_dialect, {"gas", "vasm", "rmac", "madmac", "devpac"},
                     "unknown assembler dialect '{}' (expected 'gas', 'vasm', 'rmac', 'madmac', or 'devpac')");
    if (key == "opt") return text_or_int([&](std::string t) { s.opt = std::move(t); });
    if (key == "opt_size") return flag([&](bool b) { s.opt_size = b; });
    if (key == "opt_size_list") return optional_path(s.opt_size_list);
    if (key == "lto") return flag([&](bool b) { s.lto = b; });
    if (key == "common" || key == "fcommon") return flag([&](bool b) { s.common = b; });
    if (key == "hosted") return flag([&](bool b) { s.hosted = b; });
    if (key == "debug") return flag([&](bool b) { s.debug = b; });
    if (key == "vice_labels") return flag([&](bool b) { s.vice_labels = b; });
    if (key == "small_data") return flag([&](bool b) { s.small_data = b; });
    if (key == "short_int") return flag([&](bool b) { s.short_int = b; });
    if (key == "unsigned_char") return flag([&](bool b) { s.unsigned_char = b; });
    if (key == "fastcall") return flag([&](bool b) { s.fastcall = b; });
    if (key == "abi") return abi();
    if (key == "frame_pointer") return flag([&](bool b) { s.frame_pointer = b; });
    if (key == "strict_aliasing") return flag([&](bool b) { s.strict_aliasing = b; });
    if (key == "soft_float") return text([&](std::string t) { s.soft_float = std::move(t); });
    if (key == "stack_size") return stack_size();
    if (key == "nostartfiles") return flag([&](bool b) { s.nostartfiles = b; });
    if (key == "nodefaultlibs") return flag([&](bool b) { s.nodefaultlibs = b; });
    if (key == "nolibc") return flag([&](bool b) { s.nolibc = b; });
    if (key == "nostdinc") return flag([&](bool b) { s.nostdinc = b; });
    if (key == "strip") return flag([&](bool b) { s.strip = b; });
    if (key == "relocatable") return flag([&](bool b) { s.relocatable = b; });
    if (key == "linker_script") return optional_path(s.linker_script);
    if (key == "map_file") return optional_path(s.map_file);
    if (key == "prg_flags") return texts([&](const Texts& v) { edit_name_list(s.prg_flags, st_.op, v); });
    if (key == "undef") return undef();
    if (key == "files_stage") return files_stage();

    if (key == "define" || key == "defines")
      return texts([&](const Texts& v) { edit_define_list(s.defines, st_.op, v); });
    // The same edit goes to two lists: export_defines is what the target hands out, and
    // settings.defines is what its own sources are compiled with. Editing just one would let the
    // target and its users see different macros.
    if (key == "export_define" || key == "export_defines") {
      return texts([&](const Texts& v) {
        edit_define_list(scope_.export_defines, st_.op, v);
        edit_define_list(s.defines, st_.op, v);
      });
    }
    // own_includes keeps a record of the directories the target lists for itself.
    // export_includes() consults it before it drops a directory from settings.includes, so both
    // lists have to get the same edit.
    if (key == "include" || key == "includes") {
      return paths([&](const Texts& v) {
        edit_path_list(scope_.own_includes, st_.op, v, base_);
        edit_path_list(s.includes, st_.op, v, base_);
      });
    }
    if (key == "export_include" || key == "export_includes") return export_includes();
    if (key == "sys_includes" || key == "isystem") return path_rules(s.sys_includes);
    if (key == "quote_includes" || key == "iquote") return path_rules(s.quote_includes);
    if (key == "idirafter_includes" || key == "idirafter") return path_rules(s.idirafter_includes);
    if (key == "force_include" || key == "force_includes") return force_includes();
    if (key == "warnings") return texts([&](const Texts& v) { edit_name_list(s.warnings, st_.op, v); });
    if (key == "libs") return texts([&](const Texts& v) { edit_name_list(s.libs, st_.op, v); });
    if (key == "cflags" || key == "ppflags") {
      Texts& list = key == "cflags" ? s.cflags : s.ppflags;
      // The base directory is applied to include flags before the edit, for '-=' as well, so a
      // flag to be removed has the same form as the one stored earlier from the same directory.
      // The assembler, linker and archiver flags below are passed on as written.
      return texts([&](const Texts& v) { edit_flag_list(list, st_.op, resolve_flag_include_dirs(v, base_)); });
    }
    if (key == "asflags") return texts([&](const Texts& v) { edit_flag_list(s.asflags, st_.op, v); });
    if (key == "ldflags") return texts([&](const Texts& v) { edit_flag_list(s.ldflags, st_.op, v); });
    if (key == "arflags") return texts([&](const Texts& v) { edit_flag_list(s.arflags, st_.op, v); });
    if (key == "lib_dirs") return path_rules(s.lib_dirs);
    if (key == "objects") return path_rules(s.objects);
    if (key == "deps") return deps();
    if (key == "sources") return sources();
    // Reached only when no branch above returned, so a misspelt key is an error and is not
    // silently ignored.
    return fail(fmt::format("unknown property '{}'", key), st_.span);
  }

 private:
  Void fail(std::string message, Span at) { return base::err(error_at(std::move(message), at, file_)); }
  Span value_span() const { return st_.value.span(); }

  // The pattern of the five helpers from here to paths(): evaluate, return the error if there is
  // one, and only then call apply. Because apply runs at most once and last, it may move from its
  // argument and needs no undo.
  template <class F>
  Void text(F&& apply) {
    auto r = expect_string(st_.value, scope_.vars, file_);
    if (!r) return base::err(std::move(r).error());
    apply(std::move(*r));
    return base::ok;
  }
  template <class F>
  Void text_or_int(F&& apply) {
    auto r = expect_text_or_int(st_.value, scope_.vars, file_);
    if (!r) return base::err(std::move(r).error());
    apply(std::move(*r));
    return base::ok;
  }
  template <class F>
  Void flag(F&& apply) {
    auto r = expect_bool(st_.value, scope_.vars, file_);
    if (!r) return base::err(std::move(r).error());
    apply(*r);
    return base::ok;
  }
  template <class F>
  Void texts(F&& apply) {
    auto r = expect_string_list(env_, st_.value);
    if (!r) return base::err(std::move(r).error());
    apply(*r);
    return base::ok;
  }
  template <class F>
  Void paths(F&& apply) {
    auto r = expect_path_list(env_, st_.value);
    if (!r) return base::err(std::move(r).error());
    apply(*r);
    return base::ok;
  }
  // For lists with no second list to keep in step, unlike includes and export_includes.
  Void path_rules(Texts& list) {
    return paths([&](const Texts& v) { edit_path_list(list, st_.op, v, base_); });
  }
  // An empty string must be caught before resolve_path, since joining it to the base would name a
  // directory where the user meant "no file".
  Void optional_path(std::optional<std::string>& field) {
    return text([&](std::string t) {
      if (t.empty()) {
        field.reset();
      } else {
        field = resolve_path(base_, t);
      }
    });
  }

  Void format() {
    auto r = expect_string(st_.value, scope_.vars, file_);
    if (!r) return base::err(std::move(r).error());
    auto f = parse_output_format(*r);
    if (!f)
      return fail(fmt::format("unknown output format '{}' (expected tos, prg, ttp, gtp, app, acc, elf, bin, or host)", *r),
                  value_span());
    scope_.format = *f;
    return base::ok;
  }

  // Accepts a word from a fixed set. The text is trimmed and lower-cased first, so " GCC " is
  // stored as "gcc", and later code can compare exactly. Empty text unsets the field. The error
  // quotes the text as the user wrote it; fmt::runtime is needed because the message is a
  // parameter and not a compile-time constant.
  Void checked(std::optional<std::string>& field, std::initializer_list<std::string_view> names,
               std::string_view message) {
    auto r = expect_string(st_.value, scope_.vars, file_);
    if (!r) return base::err(std::move(r).error());
    std::string t = ascii_lower(trim(*r));
    if (t.empty()) {
      field.reset();
      return base::ok;
    }
    if (!one_of(t, names)) return fail(fmt::format(fmt::runtime(message), *r), value_span());
    field = std::move(t);
    return base::ok;
  }

  // There is no separate ABI field: the property is another way to write settings.fastcall, so
  // whichever of abi and fastcall is assigned last wins. Empty text is an error here, unlike in
  // checked().
  Void abi() {
    auto r = expect_string(st_.value, scope_.vars, file_);
    if (!r) return base::err(std::move(r).error());
    std::string t = ascii_lower(trim(*r));
    if (t == "fastcall" || t == "regargs") {
      scope_.settings.fastcall = true;
    } else if (t == "cdecl" || t == "stdargs") {
      scope_.settings.fastcall = false;
    } else {
      return fail(fmt::format("unknown ABI '{}' (expected 'fastcall' or 'cdecl')", t), value_span());
    }
    return base::ok;
  }

  Void stack_size() {
    auto r = expect_int(st_.value, scope_.vars, file_);
    if (!r) return base::err(std::move(r).error());
    // The range check has to precede the cast, which keeps only the low 32 bits: 4294967296 would
    // turn into 0. Both 0 and 4294967295 are accepted.
    if (*r < 0 || *r > 4294967295LL) return fail(fmt::format("invalid stack_size '{}'", *r), value_span());
    scope_.settings.stack_size = static_cast<std::uint32_t>(*r);
    return base::ok;
  }

  // Removes macros by name from settings.defines, whatever value they have: undef = "FOO" drops
  // "FOO", "-DFOO" and "FOO=1", but not "FOOBAR". The operator plays no part, since the property
  // stores no list of its own. Leading '!' signs are skipped, so "!FOO" means the same as "FOO". A
  // name that is not defined is no error.
  Void undef() {
    return texts([&](const Texts& v) {
      for (const std::string& t : v) {
        std::string_view name = t;
        while (name.starts_with('!')) name.remove_prefix(1);
        auto& d = scope_.settings.defines;
        d.erase(std::remove_if(d.begin(), d.end(), [&](const std::string& e) { return undef_name(e) == name; }),
                d.end());
      }
    });
  }

  Void files_stage() {
    auto r = expect_files_stage(env_, st_.value);
    if (!r) return base::err(std::move(r).error());
    // Clearing waits until the new entries have been evaluated, so a bad value does not lose the
    // old list.
    if (st_.op == AssignOp::Set) scope_.files_stage.clear();
    for (StageEntry& e : *r) scope_.files_stage.push_back(std::move(e));
    return base::ok;
  }

  // Exported directories are also searched by the target itself, so settings.includes must follow
  // the export list. On '=' the directories that are no longer exported have to leave it, unless
  // the target lists them itself. With exports [a, b], own includes [b] and a new value [c], a is
  // dropped, b stays as an own include, and c is passed on as an append.
  Void export_includes() {
    return paths([&](const Texts& v) {
      Texts before;
      // The old exports must be copied before the edit, which replaces them; afterwards nothing
      // would tell which entries of settings.includes came from them.
      if (st_.op == AssignOp::Set) before = scope_.export_includes;
      edit_path_list(scope_.export_includes, st_.op, v, base_);
      Texts& inc = scope_.settings.includes;
      if (st_.op == AssignOp::Set) {
        auto in = [](const Texts& l, const std::string& p) {
          return std::any_of(l.begin(), l.end(), [&](const std::string& e) { return paths_equal(e, p); });
        };
        inc.erase(std::remove_if(inc.begin(), inc.end(),
                                 [&](const std::string& p) {
                                   return in(before, p) && !in(scope_.export_includes, p) &&
                                          !in(scope_.own_includes, p);
                                 }),
                  inc.end());
      }
      // '=' is turned into an append here, because a real Set would also wipe the target's own and
      // inherited directories from the combined list.
      edit_path_list(inc, st_.op == AssignOp::Remove ? AssignOp::Remove : AssignOp::Append, v, base_);
    });
  }

  // Each entry is handled in order, so with '=' and the values "a.h", "!a.h" the list ends up
  // empty. An entry is stored as a resolved path if that file exists, and otherwise as written,
  // which leaves it to the compiler to find the header. With no file system in the context the
  // written form is used.
  Void force_includes() {
    return texts([&](const Texts& v) {
      Texts& list = scope_.settings.force_includes;
      if (st_.op == AssignOp::Set) list.clear();
      for (const std::string& t : v) {
        bool bang = t.starts_with('!');
        if (st_.op == AssignOp::Remove || bang) {
          std::string_view rest = trim(bang ? std::string_view(t).substr(1) : std::string_view(t));
          std::string resolved = resolve_path(base_, rest);
          // The stored form depends on whether the file existed when it was added, so a removal
          // has to try both the resolved path and the text as written.
          list.erase(std::remove_if(list.begin(), list.end(),
                                    [&](const std::string& e) {
                                      return paths_equal(e, resolved) || paths_equal(e, rest);
                                    }),
                     list.end());
          continue;
        }
        std::string resolved = resolve_path(base_, t);
        std::string entry = ctx_.fs && ctx_.fs->exists(resolved) ? resolved : t;
        bool present = std::any_of(list.begin(), list.end(), [&](const std::string& e) { return paths_equal(e, entry); });
        if (!present) list.push_back(std::move(entry));
      }
    });
  }

  // Accepts one name or a list; only list items can carry an override block. All names are
  // evaluated into a local vector first, so an error in a later item leaves scope_.deps untouched.
  Void deps() {
    std::vector<DepEntry> entries;
    const BuildExpr& v = st_.value;
    if (std::holds_alternative<ExprString>(v.v) || std::holds_alternative<ExprIdent>(v.v)) {
      auto r = expect_string(v, scope_.vars, file_);
      if (!r) return base::err(std::move(r).error());
      entries.push_back(DepEntry{std::move(*r), std::nullopt, v.span()});
    } else if (const auto* l = std::get_if<ExprList>(&v.v)) {
      for (const ListItem& item : l->items) {
        auto r = expect_string(item.expr, scope_.vars, file_);
        if (!r) return base::err(std::move(r).error());
        entries.push_back(DepEntry{std::move(*r), item.overrides, item.span});
      }
    } else {
      return fail("expected list of target names in 'deps'", v.span());
    }
    auto& deps = scope_.deps;
    if (st_.op == AssignOp::Set) deps.clear();
    for (DepEntry& e : entries) {
      // This view points into e.name, so it must not be used once the entry has been moved into
      // the list below.
      std::string_view name = e.name;
      bool remove = st_.op == AssignOp::Remove || name.starts_with('!');
      if (remove) {
        if (name.starts_with('!')) name.remove_prefix(1);
        // Matching is by name alone, so every entry for that target goes, with or without
        // overrides. Additions are not checked for duplicates here: resolve_target drops repeats
        // once it knows the final names, which depend on the overrides.
        deps.erase(std::remove_if(deps.begin(), deps.end(), [&](const DepEntry& d) { return d.name == name; }),
                   deps.end());
        continue;
      }
      deps.push_back(std::move(e));
    }
    return base::ok;
  }

  Void sources() {
    auto r = expect_sources(env_, st_.value);
    if (!r) return base::err(std::move(r).error());
    auto& src = scope_.sources;
    if (st_.op == AssignOp::Set) src.clear();
    // Where each path first appears in the list, by its components, so that
    // a glob of thousands of files is not compared entry by entry; rebuilt
    // after a removal.
    std::unordered_map<std::string, std::size_t> first_at;
    bool indexed = false;
    for (SourceEntry& rec : *r) {
      auto erase_equal = [&](const std::string& p) {
        src.erase(std::remove_if(src.begin(), src.end(), [&](const SourceEntry& e) { return paths_equal(e.path, p); }),
                  src.end());
        // Positions behind the erased entry have shifted, so the index must not be used again
        // until it is rebuilt. The rebuild waits for the next addition, so a run of removals does
        // not pay for it.
        indexed = false;
      };
      if (st_.op == AssignOp::Remove) {
        erase_equal(rec.path);
        continue;
      }
      if (rec.path.starts_with('!')) {
        // An exclusion reaches this point still in its written form with the '!', so it has to be
        // resolved before it can match the stored paths. It removes only what is in the list by
        // now; a later entry can add the file again.
        erase_equal(resolve_path(base_, std::string_view(rec.path).substr(1)));
        continue;
      }
      if (!indexed) {
        first_at.clear();
        for (std::size_t i = 0; i < src.size(); ++i) first_at.emplace(path_key(src[i].path), i);
        indexed = true;
      }
      // src.size() is the index the entry will have if it is pushed next, so index and list stay
      // in step. With [a.c, b.c] stored, c.c is added at 2, while a second a.c finds index 0: the
      // list keeps its length and order, and overrides on the new entry replace those of the
      // first. A repeat without overrides changes nothing.
      const auto [at, added] = first_at.emplace(path_key(rec.path), src.size());
      if (added) {
        src.push_back(std::move(rec));
      } else if (rec.overrides) {
        src[at->second].overrides = std::move(rec.overrides);
      }
    }
    return base::ok;
  }

  EvalContext& ctx_;
  const StmtAssign& st_;
  TargetScope& scope_;
  std::string_view base_;
  const std::string& file_;
  ValueEnv env_;
};

}  // namespace

base::Result<void, BuildError> set_target_property(EvalContext& ctx, const StmtAssign& stmt, TargetScope& scope,
                                                   std::string_view base_dir, const std::string& file) {
  return Setter(ctx, stmt, scope, base_dir, file).run();
}

}  // namespace zmk::graph
