// The register-call harness (call_harness.hpp): a GNU-as driver that reads
// argument vectors from standard input, calls the routine under a fresh
// register pattern each time and writes 20 bytes per call: d0-d3 and the
// mask of the registers that differ from what they held before the call.
#include "test_support/call_harness.hpp"

#include <fmt/format.h>

namespace test_support {

namespace {

std::string harness_source(const CallHarness& h) {
  std::string loads;
  for (int i = 0; i < h.arguments; ++i) loads += "\tmove.l\t(%a1)+,(%a0)+\n";
  return fmt::format(R"(
	.text
	.globl	rig_main
rig_main:
0:	lea	vec,%a0
	moveq	#{bytes},%d0
	jsr	rig_read
	cmp.l	#{bytes},%d0
	bne	9f
| a new pattern for the fifteen registers
	move.l	seed,%d0
	add.l	#0x9E3779B9,%d0
	move.l	%d0,seed
	lea	expect,%a0
	moveq	#14,%d1
1:	move.l	%d0,(%a0)+
	rol.l	#5,%d0
	add.l	#0x01234567,%d0
	dbra	%d1,1b
	lea	vec,%a1
	lea	expect,%a0
{loads}
	move.l	%sp,sp_before
	movem.l	expect,%d0-%d7/%a0-%a6
	jsr	{routine}
	move.l	%sp,sp_after
	movem.l	%d0-%d7/%a0-%a6,got
	move.l	sp_before,%sp
	lea	got,%a0
	lea	expect,%a1
	moveq	#0,%d2
	moveq	#0,%d1
	moveq	#14,%d3
2:	cmpm.l	(%a0)+,(%a1)+
	beq	3f
	bset	%d1,%d2
3:	addq.l	#1,%d1
	dbra	%d3,2b
	move.l	sp_after,%d0
	cmp.l	sp_before,%d0
	beq	4f
	bset	#15,%d2
4:	move.l	%d2,mask
	lea	got,%a0
	moveq	#16,%d0
	jsr	rig_write
	lea	mask,%a0
	moveq	#4,%d0
	jsr	rig_write
	bra	0b
9:	moveq	#0,%d0
	rts
	.bss
	.even
seed:	.skip	4
sp_before:	.skip	4
sp_after:	.skip	4
mask:	.skip	4
vec:	.skip	16
expect:	.skip	60
got:	.skip	60
)",
                     fmt::arg("bytes", 4 * h.arguments), fmt::arg("loads", loads),
                     fmt::arg("routine", h.routine));
}

std::uint32_t be32(const std::string& s, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at])) << 24 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + 2])) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + 3]));
}

}  // namespace

std::string register_names(std::uint16_t mask) {
  std::string out;
  for (int r = 0; r < 16; ++r) {
    if (!(mask & (1u << r))) continue;
    if (!out.empty()) out += ' ';
    out += r == 15 ? std::string("sp") : fmt::format("{}{}", r < 8 ? 'd' : 'a', r % 8);
  }
  return out;
}

HarnessRun run_call_harness(const CallHarness& h, const std::vector<std::uint32_t>& args) {
  RigProgram p;
  p.cpu = h.cpu;
  p.time_limit_seconds = h.time_limit_seconds;
  p.inputs.push_back(RigInput::gas(harness_source(h), "harness.s"));
  for (const RigInput& in : h.libraries) p.inputs.push_back(in);
  p.input.reserve(args.size() * 4);
  for (const std::uint32_t v : args)
    for (int shift = 24; shift >= 0; shift -= 8) p.input += static_cast<char>(v >> shift);
  HarnessRun out;
  out.run = run_on_qemu(p);
  const std::string& o = out.run.output;
  for (std::size_t at = 0; at + 20 <= o.size(); at += 20) {
    CallResult r;
    for (int i = 0; i < 4; ++i) r.d[i] = be32(o, at + 4 * i);
    r.changed = static_cast<std::uint16_t>(be32(o, at + 16));
    out.results.push_back(r);
  }
  return out;
}

}  // namespace test_support
