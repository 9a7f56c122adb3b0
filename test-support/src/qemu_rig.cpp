// The qemu rig's start-up text and the build-and-run of a test program
// (see qemu_rig.hpp). The start-up keeps to 68000 instructions, so the
// same object serves every cpu; its output routines collect bytes in a
// 4 KiB buffer and write it with one system call when it fills and at the
// exit, so that a harness printing a line per vector stays fast.
#include "test_support/qemu_rig.hpp"

#include <chrono>
#include <fmt/format.h>

#include "test_support/peer.hpp"

namespace test_support {

namespace {

constexpr std::string_view kStartupBody = R"(
	.text
	.even
	.globl	_start
	.globl	rig_put_char, rig_put_text, rig_put_hex, rig_write, rig_flush
	.globl	rig_exit, rig_write_c, rig_exit_c, rig_read
_start:
	jsr	ENTRY
	bra	rig_exit

| d0: the status; flushes the buffer and exits with Linux's exit call.
rig_exit:
	bsr	rig_flush
	move.l	%d0,%d1
	moveq	#1,%d0
	trap	#0
0:	bra	0b

| Writes the buffered bytes to standard output (fd 1); keeps every register.
rig_flush:
	movem.l	%d0-%d3/%a0,-(%sp)
	move.l	#rig_buffer,%d2
	move.l	rig_fill,%d3
0:	tst.l	%d3
	ble	1f
	moveq	#4,%d0
	moveq	#1,%d1
	trap	#0
	tst.l	%d0
	ble	1f
	add.l	%d0,%d2
	sub.l	%d0,%d3
	bra	0b
1:	clr.l	rig_fill
	movem.l	(%sp)+,%d0-%d3/%a0
	rts

| d0.b: one byte into the buffer; keeps every register.
rig_put_char:
	movem.l	%d1/%a0,-(%sp)
	move.l	rig_fill,%d1
	cmp.l	#4096,%d1
	bne	0f
	bsr	rig_flush
	moveq	#0,%d1
0:	lea	rig_buffer,%a0
	move.b	%d0,0(%a0,%d1.l)
	addq.l	#1,%d1
	move.l	%d1,rig_fill
	movem.l	(%sp)+,%d1/%a0
	rts

| a0: a NUL-terminated text; keeps every register.
rig_put_text:
	movem.l	%d0/%a0,-(%sp)
0:	move.b	(%a0)+,%d0
	beq	1f
	bsr	rig_put_char
	bra	0b
1:	movem.l	(%sp)+,%d0/%a0
	rts

| a0: buffer, d0.l: length; keeps every register.
rig_write:
	movem.l	%d0-%d1/%a0,-(%sp)
	move.l	%d0,%d1
	beq	1f
0:	move.b	(%a0)+,%d0
	bsr	rig_put_char
	subq.l	#1,%d1
	bne	0b
1:	movem.l	(%sp)+,%d0-%d1/%a0
	rts

| d0.l: eight upper-case hex digits; keeps every register.
rig_put_hex:
	movem.l	%d0-%d2,-(%sp)
	move.l	%d0,%d1
	moveq	#7,%d2
0:	rol.l	#4,%d1
	move.b	%d1,%d0
	and.b	#15,%d0
	cmp.b	#10,%d0
	blt	1f
	addq.b	#7,%d0
1:	add.b	#48,%d0
	bsr	rig_put_char
	dbra	%d2,0b
	movem.l	(%sp)+,%d0-%d2
	rts

| a0: buffer, d0.l: length; reads standard input until the buffer is full
| or the input ends; d0.l: the bytes read. Keeps every other register.
rig_read:
	movem.l	%d1-%d4/%a0-%a1,-(%sp)
	move.l	%d0,%d4
	move.l	%a0,%a1
0:	tst.l	%d4
	beq	2f
	move.l	rig_in_fill,%d1
	move.l	rig_in_next,%d2
	cmp.l	%d1,%d2
	bne	1f
	movem.l	%a1,-(%sp)
	moveq	#3,%d0
	moveq	#0,%d1
	move.l	#rig_in_buffer,%d2
	move.l	#4096,%d3
	trap	#0
	movem.l	(%sp)+,%a1
	clr.l	rig_in_next
	tst.l	%d0
	bgt	3f
	clr.l	rig_in_fill
	bra	2f
3:	move.l	%d0,rig_in_fill
	bra	0b
1:	lea	rig_in_buffer,%a0
	move.b	0(%a0,%d2.l),(%a1)+
	addq.l	#1,%d2
	move.l	%d2,rig_in_next
	subq.l	#1,%d4
	bra	0b
2:	move.l	%a1,%d0
	movem.l	(%sp)+,%d1-%d4/%a0-%a1
	sub.l	%a0,%d0
	rts

| C forms: rig_write_c(const void *buffer, long length), rig_exit_c(long status).
rig_write_c:
	move.l	4(%sp),%a0
	move.l	8(%sp),%d0
	bra	rig_write
rig_exit_c:
	move.l	4(%sp),%d0
	bra	rig_exit

	.bss
	.even
rig_fill:	.skip	4
rig_in_fill:	.skip	4
rig_in_next:	.skip	4
rig_buffer:	.skip	4096
rig_in_buffer:	.skip	4096
)";

std::string shell_quote(std::string_view s) {
  std::string out = "'";
  for (const char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

RigInput make_input(RigInput::Kind kind, std::string bytes, std::string name) {
  RigInput in;
  in.kind = kind;
  in.bytes = std::move(bytes);
  in.name = std::move(name);
  return in;
}

std::string as_text(const std::vector<std::uint8_t>& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

RigInput RigInput::gas(std::string text, std::string name) {
  return make_input(Kind::GasSource, std::move(text), std::move(name));
}
RigInput RigInput::object(const std::vector<std::uint8_t>& bytes, std::string name) {
  return make_input(Kind::Object, as_text(bytes), std::move(name));
}
RigInput RigInput::object(std::string bytes, std::string name) {
  return make_input(Kind::Object, std::move(bytes), std::move(name));
}
RigInput RigInput::archive(const std::vector<std::uint8_t>& bytes, std::string name) {
  return make_input(Kind::Archive, as_text(bytes), std::move(name));
}
RigInput RigInput::archive(std::string bytes, std::string name) {
  return make_input(Kind::Archive, std::move(bytes), std::move(name));
}

std::string rig_startup_source(std::string_view entry) {
  std::string text(kStartupBody);
  const std::string_view key = "ENTRY";
  text.replace(text.find(key), key.size(), entry);
  return text;
}

bool rig_available() {
  return have_tool("qemu-m68k") && have_tool("m68k-linux-gnu-as") &&
         have_tool("m68k-linux-gnu-ld") && have_tool("timeout");
}

std::string gas_cpu_switch(std::string_view qemu_cpu) {
  if (qemu_cpu.starts_with("m680")) return "-" + std::string(qemu_cpu);
  return "-m68000";
}

RigRun run_on_qemu(const RigProgram& program) {
  RigRun run;
  TempDir dir("kz_qemu_rig");
  const std::string as = "m68k-linux-gnu-as " + gas_cpu_switch(program.cpu);
  std::string log;
  const auto assemble = [&](const std::string& source, const std::string& object) {
    const PeerRun r = run_peer(as + " -o " + shell_quote(object) + " " + shell_quote(source),
                               PeerOutput::WithErrors);
    log += r.output;
    return r.status == 0;
  };

  const std::string startup = dir.file("rig_start.o").string();
  if (!assemble(dir.write("rig_start.s", rig_startup_source(program.entry)), startup)) {
    run.log = std::move(log);
    return run;
  }
  std::string link = "m68k-linux-gnu-ld -static -e _start -o " +
                     shell_quote(dir.file("rig.elf").string()) + " " + shell_quote(startup);
  for (std::size_t i = 0; i < program.inputs.size(); ++i) {
    const RigInput& in = program.inputs[i];
    static constexpr const char* kSuffix[] = {".s", ".o", ".a"};
    const std::string name =
        in.name.empty() ? fmt::format("in{}{}", i, kSuffix[static_cast<int>(in.kind)]) : in.name;
    const std::string path = dir.write(fmt::format("{}_{}", i, name), in.bytes);
    if (in.kind == RigInput::Kind::GasSource) {
      const std::string object = path + ".o";
      if (!assemble(path, object)) {
        run.log = std::move(log);
        return run;
      }
      link += " " + shell_quote(object);
    } else {
      link += " " + shell_quote(path);
    }
  }
  for (const std::string& a : program.ld_args) link += " " + shell_quote(a);
  const PeerRun linked = run_peer(link, PeerOutput::WithErrors);
  log += linked.output;
  if (linked.status != 0) {
    run.log = std::move(log);
    return run;
  }

  const std::string out = dir.file("stdout.bin").string();
  const std::string err = dir.file("stderr.txt").string();
  const std::string command =
      fmt::format("timeout -k 2 {} qemu-m68k -cpu {} {} <{} >{} 2>{}; echo $?",
                  program.time_limit_seconds, shell_quote(program.cpu),
                  shell_quote(dir.file("rig.elf").string()),
                  shell_quote(dir.write("stdin.bin", program.input)), shell_quote(out),
                  shell_quote(err));
  const auto start = std::chrono::steady_clock::now();
  const PeerRun ran = run_peer(command);
  const auto seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.output = dir.read("stdout.bin");
  log += dir.read("stderr.txt");
  run.log = std::move(log);
  const int status = std::atoi(ran.output.c_str());
  if (status == 124 && seconds >= program.time_limit_seconds) {
    run.outcome = RigRun::Outcome::TimedOut;
  } else if (run.log.find("uncaught target signal") != std::string::npos || status >= 128) {
    run.outcome = RigRun::Outcome::Crashed;
    run.status = status;
  } else {
    run.outcome = RigRun::Outcome::Exited;
    run.status = status;
  }
  return run;
}

}  // namespace test_support
