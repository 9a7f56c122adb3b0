// The C members checked by running them before da-zo can compile them:
// m68k-linux-gnu-gcc compiles libc's and libm's sources with the built-in
// headers, the program of tests/data/runtime_c runs under qemu-m68k
// (-cpu m68020, as libgcc needs) and must print what the same program
// prints on the host with glibc. The members' GEMDOS calls are not
// reached: the program prints through the rig. user_call.o, from the
// built-in assembler, is linked in: comparators and atexit functions must
// see the program's A6 although the caller holds another value there.
#include <gtest/gtest.h>

#include "asm-core/assemble.hpp"
#include "asm-core/options.hpp"
#include "asm-core/pass_state.hpp"
#include "runtime/embedded.hpp"
#include "runtime/sources.hpp"
#include "test_support/golden.hpp"
#include "test_support/peer.hpp"
#include "test_support/qemu_rig.hpp"

namespace {

using test_support::run_peer;
using test_support::TempDir;

TEST(RuntimeCLibrary, AgreesWithGlibcWhenThePeerCompilesIt) {
  if (!test_support::rig_available() || !test_support::have_tool("m68k-linux-gnu-gcc") ||
      !test_support::have_tool("gcc"))
    GTEST_SKIP() << "qemu-m68k, m68k-linux-gnu-gcc or gcc missing";
  TempDir dir("kz_rt_c");
  for (const auto& f : runtime::embedded_files()) {
    const std::filesystem::path p = dir.file(std::string(f.path));
    std::filesystem::create_directories(p.parent_path());
    dir.write(std::string(f.path), f.text);
  }
  const std::string program =
      test_support::read_file_bytes(KZ_TEST_DATA_DIR "/runtime_c/library_check.c");
  dir.write("check.c", program);
  dir.write("host32.h", test_support::read_file_bytes(KZ_TEST_DATA_DIR "/runtime_c/host32.h"));
  dir.write("host.c",
            "#include <stdio.h>\nint check_main(void);\nvoid put(const char* t, long n) "
            "{ fwrite(t, 1, (size_t)n, stdout); }\nint main(void) { return check_main(); }\n");
  // The target's run ends like the start-up code: the exit hook runs the
  // atexit functions after main. A6 is moved away from the program's value
  // before the library is entered (rig_main below).
  dir.write("target.c",
            "void rig_write_c(const void*, long);\nint check_main(void);\nvoid put(const char* t, "
            "long n) { rig_write_c(t, n); }\nvoid (*__kz_atexit_hook)(void);\n"
            "long __kz_user_a6 = 0x13572468;\nint run_check(void) { int r = check_main(); "
            "if (__kz_atexit_hook) __kz_atexit_hook(); return r; }\n");
  const std::string d = dir.path().string();
  auto host = run_peer("cd " + d + " && gcc -w -o host host.c check.c -lm && ./host",
                       test_support::PeerOutput::WithErrors);
  ASSERT_EQ(host.status, 0) << host.output;

  const std::string cc =
      "m68k-linux-gnu-gcc -m68020 -O1 -nostdinc -isystem headers -ffreestanding "
      "-fno-builtin -fomit-frame-pointer -Wa,--register-prefix-optional -w -c ";
  const std::string sources =
      "check.c target.c sources/libc/stdio.c sources/libc/stdlib.c "
      "sources/libc/string.c sources/libc/ctype.c sources/libc/errno.c "
      "sources/libm/math.c";
  auto built = run_peer("cd " + d + " && " + cc + sources, test_support::PeerOutput::WithErrors);
  ASSERT_EQ(built.status, 0) << built.output;
  test_support::RigProgram p;
  p.cpu = "m68020";
  for (const char* o :
       {"check.o", "target.o", "stdio.o", "stdlib.o", "string.o", "ctype.o", "errno.o", "math.o"})
    p.inputs.push_back(test_support::RigInput::object(dir.read(o), o));
  std::string libgcc = run_peer("m68k-linux-gnu-gcc -m68020 -print-libgcc-file-name").output;
  while (!libgcc.empty() && libgcc.back() == '\n') libgcc.pop_back();
  p.inputs.push_back(
      test_support::RigInput::archive(test_support::read_file_bytes(libgcc), "libgcc.a"));
  // user_call.o, assembled by the built-in assembler under cdecl, gives the
  // comparators and the atexit functions the program's A6; its symbols carry
  // the target's underscore.
  for (const auto& m : runtime::runtime_libraries()[0].members)
    if (m.name == "user_call.o") {
      asm_core::AsmOptions o = asm_core::lib::default_options();
      o.defines.emplace_back("KZ_CDECL", 1);
      o.defines.emplace_back("KZ_MSHORT", 0);
      asm_core::encoder::install_stages();
      auto object = asm_core::lib::assemble_builtin_source(m.text, "user_call.S", o);
      ASSERT_TRUE(object.ok());
      p.inputs.push_back(test_support::RigInput::object(object.value(), "user_call.o"));
    }
  p.inputs.push_back(test_support::RigInput::gas(
      "\t.globl rig_main\nrig_main:\n\tmove.l %a6,-(%sp)\n\tmove.l #0x2468ace0,%a6\n"
      "\tjsr run_check\n\tmove.l (%sp)+,%a6\n\trts\n",
      "rig_main.s"));
  p.ld_args = {"--defsym=___kz_user_a6=__kz_user_a6", "--defsym=__kz_user_fn=___kz_user_fn",
               "--defsym=__kz_call_user2=___kz_call_user2",
               "--defsym=__kz_call_user0=___kz_call_user0"};
  const auto run = test_support::run_on_qemu(p);
  ASSERT_EQ(run.outcome, test_support::RigRun::Outcome::Exited) << run.log;
  EXPECT_EQ(run.output, host.output);
}

}  // namespace
