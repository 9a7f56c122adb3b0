// The integer forms the 68020 added, one per line, assembled by da-zo and by
// m68k-linux-gnu-as -m68020 and compared byte for byte. ";; opt" and
// ";; skip: reason" as in the 68000 list.

// 68020 addressing: scaled index, word and long base displacements
move.w (4,a0,d1.l*4),d0
lea (4,a0,d1.l*4),a1
move.w (-2,a1,a2.w*2),d0
lea (-2,a1,a2.w*2),a1
move.w (6,a2,d3.l*8),d0
lea (6,a2,d3.l*8),a1
move.w (1000,a0,d1.w),d0
lea (1000,a0,d1.w),a1
move.w (0x12345,a0,d1.l),d0
lea (0x12345,a0,d1.l),a1
move.w (40000,a0),d0
lea (40000,a0),a1
move.w (100,pc,d2.l*4),d0
lea (100,pc,d2.l*4),a1
move.l d7,(4,a0,d1.l*4)
clr.b (4,a0,d1.l*4)
move.l d7,(1000,a3,d2.w)
clr.b (1000,a3,d2.w)
move.l d7,(40000,a0)
clr.b (40000,a0)

// 68000 forms on the 68020
move.l (100,a1),d0
move.w (10,a1,d2.w),d5
lea (100,pc),a2
tst.l (100,pc)
tst.w a0
tst.l a3
cmpi.w #5,(100,pc)
cmpi.l #5,(10,pc,d1.w)
chk.l d1,d0
chk.l (a0),d3
link.l a6,#-100000
extb.l d3
rtd #-4
bkpt #3
movec vbr,d0
movec a0,cacr
movec d1,sfc
movec usp,a3
movec msp,d4
movec isp,a5
movec caar,d2
moves.l d0,(a0)
moves.b (a1)+,d2
moves.w a3,(100,a2)
move ccr,d0
move ccr,(a1)

// long branches
back:
bra.l back
bra.l fwd
bsr.l back
bsr.l fwd
bhi.l back
bhi.l fwd
bls.l back
bls.l fwd
bcc.l back
bcc.l fwd
bcs.l back
bcs.l fwd
bne.l back
bne.l fwd
beq.l back
beq.l fwd
bvc.l back
bvc.l fwd
bvs.l back
bvs.l fwd
bpl.l back
bpl.l fwd
bmi.l back
bmi.l fwd
bge.l back
bge.l fwd
blt.l back
blt.l fwd
bgt.l back
bgt.l fwd
ble.l back
ble.l fwd

// TRAPcc
trapt
trapt.w #0x1234
trapt.l #0x12345678
trapf
trapf.w #0x1234
trapf.l #0x12345678
traphi
traphi.w #0x1234
traphi.l #0x12345678
trapls
trapls.w #0x1234
trapls.l #0x12345678
trapcc
trapcc.w #0x1234
trapcc.l #0x12345678
trapcs
trapcs.w #0x1234
trapcs.l #0x12345678
trapne
trapne.w #0x1234
trapne.l #0x12345678
trapeq
trapeq.w #0x1234
trapeq.l #0x12345678
trapvc
trapvc.w #0x1234
trapvc.l #0x12345678
trapvs
trapvs.w #0x1234
trapvs.l #0x12345678
trappl
trappl.w #0x1234
trappl.l #0x12345678
trapmi
trapmi.w #0x1234
trapmi.l #0x12345678
trapge
trapge.w #0x1234
trapge.l #0x12345678
traplt
traplt.w #0x1234
traplt.l #0x12345678
trapgt
trapgt.w #0x1234
trapgt.l #0x12345678
traple
traple.w #0x1234
traple.l #0x12345678

// long multiply and divide
mulu.l d1,d2
mulu.l d1,d3:d4
mulu.l (a0),d2
mulu.l (a0),d3:d4
mulu.l (100,a1),d2
mulu.l (100,a1),d3:d4
mulu.l #0x12345678,d2
mulu.l #0x12345678,d3:d4
mulu.l 0x1234.w,d2
mulu.l 0x1234.w,d3:d4
muls.l d1,d2
muls.l d1,d3:d4
muls.l (a0),d2
muls.l (a0),d3:d4
muls.l (100,a1),d2
muls.l (100,a1),d3:d4
muls.l #0x12345678,d2
muls.l #0x12345678,d3:d4
muls.l 0x1234.w,d2
muls.l 0x1234.w,d3:d4
divu.l d1,d2
divu.l d1,d3:d4
divu.l (a0),d2
divu.l (a0),d3:d4
divu.l (100,a1),d2
divu.l (100,a1),d3:d4
divu.l #0x12345678,d2
divu.l #0x12345678,d3:d4
divs.l d1,d2
divs.l d1,d3:d4
divs.l (a0),d2
divs.l (a0),d3:d4
divs.l (100,a1),d2
divs.l (100,a1),d3:d4
divs.l #0x12345678,d2
divs.l #0x12345678,d3:d4
divul.l d1,d3:d4
divul.l (a0),d3:d4
divul.l #0x12345678,d3:d4
divsl.l d1,d3:d4
divsl.l (a0),d3:d4
divsl.l #0x12345678,d3:d4

// CAS, CAS2, CHK2, CMP2
cas.b d1,d2,(a0)
cas.b d1,d2,(a1)+
cas.b d1,d2,-(a2)
cas.b d1,d2,(100,a3)
cas.b d1,d2,0x1234.w
cas.b d1,d2,0x12345678.l
cas.w d1,d2,(a0)
cas.w d1,d2,(a1)+
cas.w d1,d2,-(a2)
cas.w d1,d2,(100,a3)
cas.w d1,d2,0x1234.w
cas.w d1,d2,0x12345678.l
cas.l d1,d2,(a0)
cas.l d1,d2,(a1)+
cas.l d1,d2,-(a2)
cas.l d1,d2,(100,a3)
cas.l d1,d2,0x1234.w
cas.l d1,d2,0x12345678.l
cas2.w d0:d1,d2:d3,(a0):(a1)
cas2.l d4:d5,d6:d7,(d0):(a2)
chk2.b (a0),d3
chk2.b (a0),a4
chk2.b (100,a1),d3
chk2.b (100,a1),a4
chk2.b (10,a1,d2.w),d3
chk2.b (10,a1,d2.w),a4
chk2.b 0x1234.w,d3
chk2.b 0x1234.w,a4
chk2.b 0x12345678.l,d3
chk2.b 0x12345678.l,a4
chk2.b (100,pc),d3
chk2.b (100,pc),a4
chk2.w (a0),d3
chk2.w (a0),a4
chk2.w (100,a1),d3
chk2.w (100,a1),a4
chk2.w (10,a1,d2.w),d3
chk2.w (10,a1,d2.w),a4
chk2.w 0x1234.w,d3
chk2.w 0x1234.w,a4
chk2.w 0x12345678.l,d3
chk2.w 0x12345678.l,a4
chk2.w (100,pc),d3
chk2.w (100,pc),a4
chk2.l (a0),d3
chk2.l (a0),a4
chk2.l (100,a1),d3
chk2.l (100,a1),a4
chk2.l (10,a1,d2.w),d3
chk2.l (10,a1,d2.w),a4
chk2.l 0x1234.w,d3
chk2.l 0x1234.w,a4
chk2.l 0x12345678.l,d3
chk2.l 0x12345678.l,a4
chk2.l (100,pc),d3
chk2.l (100,pc),a4
cmp2.b (a0),d3
cmp2.b (a0),a4
cmp2.b (100,a1),d3
cmp2.b (100,a1),a4
cmp2.b (10,a1,d2.w),d3
cmp2.b (10,a1,d2.w),a4
cmp2.b 0x1234.w,d3
cmp2.b 0x1234.w,a4
cmp2.b 0x12345678.l,d3
cmp2.b 0x12345678.l,a4
cmp2.b (100,pc),d3
cmp2.b (100,pc),a4
cmp2.w (a0),d3
cmp2.w (a0),a4
cmp2.w (100,a1),d3
cmp2.w (100,a1),a4
cmp2.w (10,a1,d2.w),d3
cmp2.w (10,a1,d2.w),a4
cmp2.w 0x1234.w,d3
cmp2.w 0x1234.w,a4
cmp2.w 0x12345678.l,d3
cmp2.w 0x12345678.l,a4
cmp2.w (100,pc),d3
cmp2.w (100,pc),a4
cmp2.l (a0),d3
cmp2.l (a0),a4
cmp2.l (100,a1),d3
cmp2.l (100,a1),a4
cmp2.l (10,a1,d2.w),d3
cmp2.l (10,a1,d2.w),a4
cmp2.l 0x1234.w,d3
cmp2.l 0x1234.w,a4
cmp2.l 0x12345678.l,d3
cmp2.l 0x12345678.l,a4
cmp2.l (100,pc),d3
cmp2.l (100,pc),a4

// PACK and UNPK
pack d0,d1,#0x1234
pack -(a0),-(a1),#5
unpk d0,d1,#0x1234
unpk -(a0),-(a1),#5

// bit fields
bftst d1{4:8}
bftst d1{d1:d2}
bftst d1{0:32}
bftst (a0){4:8}
bftst (a0){d1:d2}
bftst (a0){0:32}
bftst (100,a1){4:8}
bftst (100,a1){d1:d2}
bftst (100,a1){0:32}
bftst 0x12345678.l{4:8}
bftst 0x12345678.l{d1:d2}
bftst 0x12345678.l{0:32}
bftst (100,pc){1:2}
bfchg d1{4:8}
bfchg d1{d1:d2}
bfchg d1{0:32}
bfchg (a0){4:8}
bfchg (a0){d1:d2}
bfchg (a0){0:32}
bfchg (100,a1){4:8}
bfchg (100,a1){d1:d2}
bfchg (100,a1){0:32}
bfchg 0x12345678.l{4:8}
bfchg 0x12345678.l{d1:d2}
bfchg 0x12345678.l{0:32}
bfclr d1{4:8}
bfclr d1{d1:d2}
bfclr d1{0:32}
bfclr (a0){4:8}
bfclr (a0){d1:d2}
bfclr (a0){0:32}
bfclr (100,a1){4:8}
bfclr (100,a1){d1:d2}
bfclr (100,a1){0:32}
bfclr 0x12345678.l{4:8}
bfclr 0x12345678.l{d1:d2}
bfclr 0x12345678.l{0:32}
bfset d1{4:8}
bfset d1{d1:d2}
bfset d1{0:32}
bfset (a0){4:8}
bfset (a0){d1:d2}
bfset (a0){0:32}
bfset (100,a1){4:8}
bfset (100,a1){d1:d2}
bfset (100,a1){0:32}
bfset 0x12345678.l{4:8}
bfset 0x12345678.l{d1:d2}
bfset 0x12345678.l{0:32}
bfextu d1{4:8},d5
bfextu d1{d3:12},d6
bfextu (a0){4:8},d5
bfextu (a0){d3:12},d6
bfextu (100,a1){4:8},d5
bfextu (100,a1){d3:12},d6
bfexts d1{4:8},d5
bfexts d1{d3:12},d6
bfexts (a0){4:8},d5
bfexts (a0){d3:12},d6
bfexts (100,a1){4:8},d5
bfexts (100,a1){d3:12},d6
bfffo d1{4:8},d5
bfffo d1{d3:12},d6
bfffo (a0){4:8},d5
bfffo (a0){d3:12},d6
bfffo (100,a1){4:8},d5
bfffo (100,a1){d3:12},d6
bfins d7,d1{4:8}
bfins d2,d1{d4:d5}
bfins d7,(a0){4:8}
bfins d2,(a0){d4:d5}
bfins d7,(100,a1){4:8}
bfins d2,(100,a1){d4:d5}

// CALLM and RTM
callm #5,(a0)
callm #1,(100,a1)
rtm d3
rtm a2

// memory indirect
move.w ([8,a0],d0.w,4),d0
move.w ([8,a0,d0.w],4),d0
move.w ([a1]),d0
move.w ([1000,a2],d1.l*4,100),d0
move.w ([100,pc],d1.w),d0
move.w ([a3,d2.l*2]),d0
fwd:
nop
