// The ColdFire-only instructions and the EMAC unit, one per line, assembled
// by da-zo (ColdFire, ISA_B with EMAC) and by m68k-linux-gnu-as -mcpu=5475
// and compared byte for byte, with some integer forms the ColdFire shares
// with the 680x0.

// ColdFire-only instructions
mov3q #-1,d0
mov3q #1,d7
mov3q #7,(a1)
mov3q #3,(a2)+
mov3q #5,-(a3)
mov3q #2,(8,a4)
mov3q #4,(4,a0,d1.l*4)
mov3q #6,0x1234.w
mov3q #-1,0x12345678.l
mov3q #1,a2
mvs.b d1,d2
mvs.w d3,d4
mvs.b (a0),d5
mvs.w (a1)+,d6
mvs.b -(a2),d7
mvs.w (8,a3),d0
mvs.b (4,a0,d1.l*2),d1
mvs.w 0x1234.w,d2
mvs.b 0x12345678.l,d3
mvs.w (8,pc),d4
mvs.w #-2,d0
mvs.b #-2,d1 ;; skip: GNU sign-extends a byte immediate into the word's high byte, which MVS ignores
mvz.b d1,d2
mvz.w (a0),d3
mvz.b (a1)+,d4
mvz.w #0x1234,d5
mvz.b #0x12,d6
sats d0
sats d4
sats d7
tpf
tpf.w #0x1234
tpf.w #-1
tpf.l #1
tpf.l #0x12345678
wdebug (a2)
wdebug (100,a3)
wddata.b (a0)
wddata.w (a0)
wddata.l (a0)
wddata.l (a1)+
wddata.w -(a2)
wddata.b (8,a3)
wddata.l (4,a0,d1.l*4)
wddata.w 0x1234.w
wddata.l 0x12345678.l
halt
pulse
back:
bra.l back
bsr.l back
bhi.l back
bls.l back
bcc.l back
bhs.l fwd
bcs.l fwd
blo.l fwd
bne.l fwd
beq.l fwd
bvc.l fwd
bvs.l fwd
bpl.l fwd
bmi.l fwd
bge.l fwd
blt.l fwd
bgt.l fwd
ble.l fwd
fwd:

// EMAC: multiply-accumulate, scale, accumulators, the parallel load
mac.l d0,d1
mac.l a0,a1
mac.l d7,a7
mac.l sp,d2
mac.w d0u,d1l
mac.w d0l,d1u
mac.w a2u,a3u
mac.w d4l,a5l
msac.l d0,d1 ;; gnu: msac.l d0,d1,acc0
msac.w d2u,d3l ;; gnu: msac.w d2u,d3l,acc0
mac.l d0,d1,<<
mac.l d0,d1,>>
msac.l a0,d1,<<,acc2
msac.l a0,d1,>>,acc2
mac.l d0,d1,acc0
mac.l d0,d1,acc1
mac.l d0,d1,acc2
mac.l d0,d1,acc3
mac.w d0u,d1l,<<,acc1
mac.l d0,d1,(a0)+,d2
mac.l d0,d1,(a0)+,d2,acc1
mac.l d0,d1,(a0)+,d2,acc2
mac.l d0,d1,(a0)+,d2,acc3
mac.l d0,d1,(a0),a2
mac.l d0,d1,-(a1),d3
mac.l d0,d1,(8,a2),a4
mac.l a3,d4,<<,(a0)+,d5
mac.l a3,d4,>>,(a0)+,d5,acc2
msac.l d0,d1,(a0)+,d2 ;; gnu: msac.l d0,d1,(a0)+,d2,acc0
msac.w d0u,d1l,(a0)+,d2 ;; gnu: msac.w d0u,d1l,(a0)+,d2,acc0
msac.w d0u,d1l,<<,(a0)+,d2,acc3
move.l acc0,d0
move.l acc1,d3
move.l acc2,d1
move.l acc3,d7
move.l d2,acc0
move.l d3,acc3
move.l d2,macsr
move.l macsr,d4
move.l mask,d0
move.l d1,mask
move.l d0,accext01
move.l accext01,d1
move.l d2,accext23
move.l accext23,d5
movclr.l acc0,d0
movclr.l acc1,d2
movclr.l acc3,d1

// integer forms shared with the 680x0
move.l d0,d1
move.l (4,a0,d1.l*4),d2
move.w (-2,a1,a2.l*2),d3
lea (8,a0,d1.l),a1
add.l d0,d1
sub.l (a0),d2
and.l #0x12345678,d3
muls.l d0,d1
divu.l d2,d3
rems.l d4,d5:d6
remu.l (a0),d1:d2
mulu.w d0,d1
ext.l d0
extb.l d1
neg.l d2
not.l d3
cmp.l (a0)+,d0
cmpa.l a1,a2
tst.l d5
swap d6
clr.l (a0)
lsl.l #3,d0
asr.l d1,d2
btst #3,d0
bset d1,(a0)
movem.l d0-d7/a0-a6,(sp)
movem.l (sp),d0-d7/a0-a6
link a6,#-8
unlk a6
jsr (a0)
jmp (8,a1)
rts
nop

// the ColdFire FPU: the 68881 encodings, double precision in registers
fmove.d (a0),fp0
fadd.d fp1,fp2
fmove.d fp3,(8,a1)
fmul.s d0,fp1
fdiv.l (a2)+,fp3
fsub.w -(a3),fp4
fmove.b fp5,(a4)
fsqrt.d fp1,fp2
ftst.d fp1
fabs.d fp3
fneg.d (4,a0,d1.l*4),fp6
fmovem.d fp0-fp3,(a0)
fmovem.d (a1),fp4-fp7
fmove.l fpcr,d0
fmove.l d1,fpsr
fbeq next
fbne.l next
next:
fsave (a0)
frestore (a1)
fnop
