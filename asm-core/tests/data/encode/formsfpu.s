// Every FPU instruction form, one per line, assembled by da-zo and by
// m68k-linux-gnu-as (-m68020 -m68881 and -m68040) and compared byte for
// byte. GNU needs a size on every FPU instruction, so unsized forms are
// tested elsewhere; floating-point immediates are given to GNU as #0r...;
// ";; gnu: text" gives GNU's spelling of a line where it differs.

// register to register, and the one-register forms
fmove.x fp1,fp2
fint.x fp1,fp2
fsinh.x fp1,fp2
fintrz.x fp1,fp2
fsqrt.x fp1,fp2
flognp1.x fp1,fp2
fetoxm1.x fp1,fp2
ftanh.x fp1,fp2
fatan.x fp1,fp2
fasin.x fp1,fp2
fatanh.x fp1,fp2
fsin.x fp1,fp2
ftan.x fp1,fp2
fetox.x fp1,fp2
ftwotox.x fp1,fp2
ftentox.x fp1,fp2
flogn.x fp1,fp2
flog10.x fp1,fp2
flog2.x fp1,fp2
fabs.x fp1,fp2
fcosh.x fp1,fp2
fneg.x fp1,fp2
facos.x fp1,fp2
fcos.x fp1,fp2
fgetexp.x fp1,fp2
fgetman.x fp1,fp2
fdiv.x fp1,fp2
fmod.x fp1,fp2
fadd.x fp1,fp2
fmul.x fp1,fp2
fsgldiv.x fp1,fp2
frem.x fp1,fp2
fscale.x fp1,fp2
fsglmul.x fp1,fp2
fsub.x fp1,fp2
fcmp.x fp1,fp2
fint.x fp3
fsinh.x fp3
fintrz.x fp3
fsqrt.x fp3
flognp1.x fp3
fetoxm1.x fp3
ftanh.x fp3
fatan.x fp3
fasin.x fp3
fatanh.x fp3
fsin.x fp3
ftan.x fp3
fetox.x fp3
ftwotox.x fp3
ftentox.x fp3
flogn.x fp3
flog10.x fp3
flog2.x fp3
fabs.x fp3
fcosh.x fp3
fneg.x fp3
facos.x fp3
fcos.x fp3
fgetexp.x fp3
fgetman.x fp3

// every source format from memory and data registers
fmove.b (a0),fp0
fmove.w (a0),fp0
fmove.l (a0),fp0
fmove.s (a0),fp0
fmove.d (a0),fp0
fmove.x (a0),fp0
fmove.p (a0),fp0
fmove.b d0,fp7
fmove.w d0,fp7
fmove.l d0,fp7
fmove.s d0,fp7
fadd.b (a0),fp4
fadd.w (a0),fp4
fadd.l (a0),fp4
fadd.s (a0),fp4
fadd.d (a0),fp4
fadd.x (a0),fp4
fadd.p (a0),fp4
fadd.b d4,fp7
fadd.w d4,fp7
fadd.l d4,fp7
fadd.s d4,fp7
fsub.b (a0),fp2
fsub.w (a0),fp2
fsub.l (a0),fp2
fsub.s (a0),fp2
fsub.d (a0),fp2
fsub.x (a0),fp2
fsub.p (a0),fp2
fsub.b d2,fp7
fsub.w d2,fp7
fsub.l d2,fp7
fsub.s d2,fp7
fmul.b (a0),fp5
fmul.w (a0),fp5
fmul.l (a0),fp5
fmul.s (a0),fp5
fmul.d (a0),fp5
fmul.x (a0),fp5
fmul.p (a0),fp5
fmul.b d5,fp7
fmul.w d5,fp7
fmul.l d5,fp7
fmul.s d5,fp7
fdiv.b (a0),fp2
fdiv.w (a0),fp2
fdiv.l (a0),fp2
fdiv.s (a0),fp2
fdiv.d (a0),fp2
fdiv.x (a0),fp2
fdiv.p (a0),fp2
fdiv.b d2,fp7
fdiv.w d2,fp7
fdiv.l d2,fp7
fdiv.s d2,fp7
fcmp.b (a0),fp3
fcmp.w (a0),fp3
fcmp.l (a0),fp3
fcmp.s (a0),fp3
fcmp.d (a0),fp3
fcmp.x (a0),fp3
fcmp.p (a0),fp3
fcmp.b d3,fp7
fcmp.w d3,fp7
fcmp.l d3,fp7
fcmp.s d3,fp7
fsqrt.b (a0),fp4
fsqrt.w (a0),fp4
fsqrt.l (a0),fp4
fsqrt.s (a0),fp4
fsqrt.d (a0),fp4
fsqrt.x (a0),fp4
fsqrt.p (a0),fp4
fsqrt.b d4,fp7
fsqrt.w d4,fp7
fsqrt.l d4,fp7
fsqrt.s d4,fp7
fabs.b (a0),fp3
fabs.w (a0),fp3
fabs.l (a0),fp3
fabs.s (a0),fp3
fabs.d (a0),fp3
fabs.x (a0),fp3
fabs.p (a0),fp3
fabs.b d3,fp7
fabs.w d3,fp7
fabs.l d3,fp7
fabs.s d3,fp7
fneg.b (a0),fp5
fneg.w (a0),fp5
fneg.l (a0),fp5
fneg.s (a0),fp5
fneg.d (a0),fp5
fneg.x (a0),fp5
fneg.p (a0),fp5
fneg.b d5,fp7
fneg.w d5,fp7
fneg.l d5,fp7
fneg.s d5,fp7
fsgldiv.b (a0),fp6
fsgldiv.w (a0),fp6
fsgldiv.l (a0),fp6
fsgldiv.s (a0),fp6
fsgldiv.d (a0),fp6
fsgldiv.x (a0),fp6
fsgldiv.p (a0),fp6
fsgldiv.b d6,fp7
fsgldiv.w d6,fp7
fsgldiv.l d6,fp7
fsgldiv.s d6,fp7
fscale.b (a0),fp0
fscale.w (a0),fp0
fscale.l (a0),fp0
fscale.s (a0),fp0
fscale.d (a0),fp0
fscale.x (a0),fp0
fscale.p (a0),fp0
fscale.b d0,fp7
fscale.w d0,fp7
fscale.l d0,fp7
fscale.s d0,fp7
fint.b (a0),fp1
fint.w (a0),fp1
fint.l (a0),fp1
fint.s (a0),fp1
fint.d (a0),fp1
fint.x (a0),fp1
fint.p (a0),fp1
fint.b d1,fp7
fint.w d1,fp7
fint.l d1,fp7
fint.s d1,fp7
fetox.b (a0),fp5
fetox.w (a0),fp5
fetox.l (a0),fp5
fetox.s (a0),fp5
fetox.d (a0),fp5
fetox.x (a0),fp5
fetox.p (a0),fp5
fetox.b d5,fp7
fetox.w d5,fp7
fetox.l d5,fp7
fetox.s d5,fp7

// effective addresses of the source
fmove.d (a1),fp1
fadd.x (a1),fp2
fmove.d (a2)+,fp1
fadd.x (a2)+,fp2
fmove.d -(a3),fp1
fadd.x -(a3),fp2
fmove.d (8,a4),fp1
fadd.x (8,a4),fp2
fmove.d (-32768,a5),fp1
fadd.x (-32768,a5),fp2
fmove.d (4,a0,d1.l*4),fp1
fadd.x (4,a0,d1.l*4),fp2
fmove.d (-2,a1,a2.w*2),fp1
fadd.x (-2,a1,a2.w*2),fp2
fmove.d (6,a2,d3.l*8),fp1
fadd.x (6,a2,d3.l*8),fp2
fmove.d (1000,a0,d1.w),fp1
fadd.x (1000,a0,d1.w),fp2
fmove.d (0x12345,a0,d1.l),fp1
fadd.x (0x12345,a0,d1.l),fp2
fmove.d 0x1234.w,fp1
fadd.x 0x1234.w,fp2
fmove.d 0x12345678.l,fp1
fadd.x 0x12345678.l,fp2
fmove.d (100,pc),fp1
fadd.x (100,pc),fp2
fmove.d (6,pc,d0.l),fp1
fadd.x (6,pc,d0.l),fp2
fmove.d ([4,a0],d1.l*4,8),fp1
fadd.x ([4,a0],d1.l*4,8),fp2
fmove.d ([4,a0,d1.l*2],8),fp1
fadd.x ([4,a0,d1.l*2],8),fp2
fmove.d ([0x1000,pc],d2.w,0),fp1
fadd.x ([0x1000,pc],d2.w,0),fp2
fmove.d (sp),fp1
fadd.x (sp),fp2
fmove.d (a7)+,fp1
fadd.x (a7)+,fp2
fmove.d (0x10,sp),fp1
fadd.x (0x10,sp),fp2

// stores to every alterable destination
fmove.b fp3,(a1)
fmove.w fp3,(a1)
fmove.l fp3,(a1)
fmove.s fp3,(a1)
fmove.d fp3,(a1)
fmove.x fp3,(a1)
fmove.p fp3,(a1) ;; gnu: fmove.p fp3,(a1){#0}
fmove.b fp3,(a2)+
fmove.w fp3,(a2)+
fmove.l fp3,(a2)+
fmove.s fp3,(a2)+
fmove.d fp3,(a2)+
fmove.x fp3,(a2)+
fmove.p fp3,(a2)+ ;; gnu: fmove.p fp3,(a2)+{#0}
fmove.b fp3,-(a3)
fmove.w fp3,-(a3)
fmove.l fp3,-(a3)
fmove.s fp3,-(a3)
fmove.d fp3,-(a3)
fmove.x fp3,-(a3)
fmove.p fp3,-(a3) ;; gnu: fmove.p fp3,-(a3){#0}
fmove.b fp3,(8,a4)
fmove.w fp3,(8,a4)
fmove.l fp3,(8,a4)
fmove.s fp3,(8,a4)
fmove.d fp3,(8,a4)
fmove.x fp3,(8,a4)
fmove.p fp3,(8,a4) ;; gnu: fmove.p fp3,(8,a4){#0}
fmove.b fp3,(4,a0,d1.l*4)
fmove.w fp3,(4,a0,d1.l*4)
fmove.l fp3,(4,a0,d1.l*4)
fmove.s fp3,(4,a0,d1.l*4)
fmove.d fp3,(4,a0,d1.l*4)
fmove.x fp3,(4,a0,d1.l*4)
fmove.p fp3,(4,a0,d1.l*4) ;; gnu: fmove.p fp3,(4,a0,d1.l*4){#0}
fmove.b fp3,0x1234.w
fmove.w fp3,0x1234.w
fmove.l fp3,0x1234.w
fmove.s fp3,0x1234.w
fmove.d fp3,0x1234.w
fmove.x fp3,0x1234.w
fmove.p fp3,0x1234.w ;; gnu: fmove.p fp3,0x1234.w{#0}
fmove.b fp3,0x12345678.l
fmove.w fp3,0x12345678.l
fmove.l fp3,0x12345678.l
fmove.s fp3,0x12345678.l
fmove.d fp3,0x12345678.l
fmove.x fp3,0x12345678.l
fmove.p fp3,0x12345678.l ;; gnu: fmove.p fp3,0x12345678.l{#0}
fmove.b fp3,([4,a0],d1.l*4,8)
fmove.w fp3,([4,a0],d1.l*4,8)
fmove.l fp3,([4,a0],d1.l*4,8)
fmove.s fp3,([4,a0],d1.l*4,8)
fmove.d fp3,([4,a0],d1.l*4,8)
fmove.x fp3,([4,a0],d1.l*4,8)
fmove.p fp3,([4,a0],d1.l*4,8) ;; gnu: fmove.p fp3,([4,a0],d1.l*4,8){#0}
fmove.b fp5,d6
fmove.w fp5,d6
fmove.l fp5,d6
fmove.s fp5,d6
fmove.p fp1,(a0),#-3 ;; gnu: fmove.p fp1,(a0){#-3}
fmove.p fp1,(a0),#63 ;; gnu: fmove.p fp1,(a0){#63}
fmove.p fp7,(8,a1),#-64 ;; gnu: fmove.p fp7,(8,a1){#-64}
fmove.p fp1,(a0),d2 ;; gnu: fmove.p fp1,(a0){d2}
fmove.p fp2,-(a3),d7 ;; gnu: fmove.p fp2,-(a3){d7}
fmove.p fp1,(a0){#-3}
fmove.p fp7,(8,a1){#-64}
fmove.p fp3,(4,a0,d1.l*4){#12}
fmove.p fp1,(a0){d2}
fmove.p fp2,-(a3){d7}
fmove.p fp4,0x1234.w{%d5}
fmovep fp1,(a2)+{#5}

// immediates of the integer, single and double formats
fmove.b #0,fp0
fmove.b #1,fp0
fmove.b #127,fp0
fmove.b #255,fp0
fmove.b #-1,fp0 ;; skip: GNU sign-extends a negative byte into the word's high byte, which the FPU ignores
fmove.b #-128,fp0 ;; skip: GNU sign-extends a negative byte into the word's high byte, which the FPU ignores
fmove.w #0,fp1
fmove.w #-1,fp1
fmove.w #-32768,fp1
fmove.w #32767,fp1
fmove.w #65535,fp1
fmove.w #0x1234,fp1
fmove.l #0,fp2
fmove.l #-1,fp2
fmove.l #-2147483648,fp2
fmove.l #2147483647,fp2
fmove.l #4294967295,fp2
fmove.l #0x12345678,fp2
fmove.l #1.5,fp2
fmove.l #-0.1,fp2
fmove.s #0,fp3
fmove.d #0,fp4
fmove.s #1,fp3 ;; gnu: fmove.s #0r1,fp3
fmove.d #1,fp4 ;; gnu: fmove.d #0r1,fp4
fmove.s #-1,fp3 ;; gnu: fmove.s #0r-1,fp3
fmove.d #-1,fp4 ;; gnu: fmove.d #0r-1,fp4
fmove.s #1.5,fp3
fmove.d #1.5,fp4
fmove.s #-2.5,fp3
fmove.d #-2.5,fp4
fmove.s #0.1,fp3
fmove.d #0.1,fp4
fmove.s #3.14159265358979,fp3
fmove.d #3.14159265358979,fp4
fmove.s #1e30,fp3
fmove.d #1e30,fp4
fmove.s #-1e-30,fp3
fmove.d #-1e-30,fp4
fmove.s #100,fp3 ;; gnu: fmove.s #0r100,fp3
fmove.d #100,fp4 ;; gnu: fmove.d #0r100,fp4
fmove.s #0.0,fp3
fmove.d #0.0,fp4
fmove.s #-0.0,fp3
fmove.d #-0.0,fp4
fmove.s #1e-45,fp3
fmove.d #1e-45,fp4
fadd.s #2.0,fp1
fadd.d #-0.5,fp2
fadd.l #3,fp3
fadd.w #-7,fp4
fsub.s #2.0,fp1
fsub.d #-0.5,fp2
fsub.l #3,fp3
fsub.w #-7,fp4
fmul.s #2.0,fp1
fmul.d #-0.5,fp2
fmul.l #3,fp3
fmul.w #-7,fp4
fdiv.s #2.0,fp1
fdiv.d #-0.5,fp2
fdiv.l #3,fp3
fdiv.w #-7,fp4
fcmp.s #2.0,fp1
fcmp.d #-0.5,fp2
fcmp.l #3,fp3
fcmp.w #-7,fp4

// GNU's own float literals: 0r and the other float letters, with a sign
// inside or outside the literal
fmove.d #0r1.5,fp0
fmove.s #0r-2.5e3,fp1
fmove.d #0R1e3,fp2
fmove.s #0f1.5,fp3
fmove.d #0F-0.25,fp4
fmove.s #0d.5,fp5
fmove.d #0D2.,fp6
fmove.s #0s1.5e-3,fp7
fmove.d #0S-1,fp0
fmove.s #0e15,fp1
fmove.d #0E1.5,fp2
fmove.s #0p2.5,fp3
fmove.d #0P-1e-30,fp4
fmove.s #-0r1.5,fp5
fmove.s #0r+2.0,fp6
fmove.l #0r1.5,fp2
fadd.d #0r1.5e-3,fp1
fsub.s #0r2.0,fp2
fmul.d #0r-0.5,fp3
fdiv.s #0r3.0,fp4
fcmp.d #0r100,fp3
ftst.s #0r0.5
fsincos.d #0r-0.25,fp1:fp2

// FTST, FSINCOS
ftst.x fp5
ftst.b (a0)
ftst.w (a0)
ftst.l (a0)
ftst.s (a0)
ftst.d (a0)
ftst.x (a0)
ftst.p (a0)
ftst.b d3
ftst.w d3
ftst.l d3
ftst.s d3
ftst.d #1.5
ftst.x (8,pc)
fsincos.x fp0,fp1:fp2
fsincos.x fp7,fp0:fp7
fsincos.b (a0),fp3:fp4
fsincos.w (a0),fp3:fp4
fsincos.l (a0),fp3:fp4
fsincos.s (a0),fp3:fp4
fsincos.d (a0),fp3:fp4
fsincos.x (a0),fp3:fp4
fsincos.p (a0),fp3:fp4
fsincos.l d2,fp5:fp6
fsincos.s #1.5,fp1:fp2

// control registers
fmove.l fpcr,d0
fmove.l d1,fpcr
fmove.l fpcr,(a0)
fmove.l (a1)+,fpcr
fmove.l fpcr,-(a2)
fmove.l (8,a3),fpcr
fmove.l #0x12345678,fpcr
fmove.l fpcr,0x1234.w
fmove.l fpsr,d0
fmove.l d1,fpsr
fmove.l fpsr,(a0)
fmove.l (a1)+,fpsr
fmove.l fpsr,-(a2)
fmove.l (8,a3),fpsr
fmove.l #0x12345678,fpsr
fmove.l fpsr,0x1234.w
fmove.l fpiar,d0
fmove.l d1,fpiar
fmove.l fpiar,(a0)
fmove.l (a1)+,fpiar
fmove.l fpiar,-(a2)
fmove.l (8,a3),fpiar
fmove.l #0x12345678,fpiar
fmove.l fpiar,0x1234.w
fmove.l fpiar,a0
fmove.l a1,fpiar

// FMOVEM of FP registers, dynamic lists and control-register sets
fmovem.x fp0-fp3,-(sp)
fmovem.x (sp)+,fp0-fp3
fmovem.x fp0-fp3,(a0)
fmovem.x (8,a1),fp0-fp3
fmovem.x fp0/fp2/fp4/fp6,-(sp)
fmovem.x (sp)+,fp0/fp2/fp4/fp6
fmovem.x fp0/fp2/fp4/fp6,(a0)
fmovem.x (8,a1),fp0/fp2/fp4/fp6
fmovem.x fp7,-(sp)
fmovem.x (sp)+,fp7
fmovem.x fp7,(a0)
fmovem.x (8,a1),fp7
fmovem.x fp0-fp7,-(sp)
fmovem.x (sp)+,fp0-fp7
fmovem.x fp0-fp7,(a0)
fmovem.x (8,a1),fp0-fp7
fmovem.x fp1-fp2/fp5,-(sp)
fmovem.x (sp)+,fp1-fp2/fp5
fmovem.x fp1-fp2/fp5,(a0)
fmovem.x (8,a1),fp1-fp2/fp5
fmovem.x fp2,(a0)
fmovem.x d1,-(a7)
fmovem.x (a0)+,d1
fmovem.x d3,(a2)
fmovem.x (8,a2),d4
fmovem.l fpcr,(a0)
fmovem.l (a1),fpcr
fmovem.l fpcr,-(a2)
fmovem.l (a3)+,fpcr
fmovem.l fpsr,(a0)
fmovem.l (a1),fpsr
fmovem.l fpsr,-(a2)
fmovem.l (a3)+,fpsr
fmovem.l fpiar,(a0)
fmovem.l (a1),fpiar
fmovem.l fpiar,-(a2)
fmovem.l (a3)+,fpiar
fmovem.l fpcr/fpsr,(a0)
fmovem.l (a1),fpcr/fpsr
fmovem.l fpcr/fpsr,-(a2)
fmovem.l (a3)+,fpcr/fpsr
fmovem.l fpcr/fpiar,(a0)
fmovem.l (a1),fpcr/fpiar
fmovem.l fpcr/fpiar,-(a2)
fmovem.l (a3)+,fpcr/fpiar
fmovem.l fpsr/fpiar,(a0)
fmovem.l (a1),fpsr/fpiar
fmovem.l fpsr/fpiar,-(a2)
fmovem.l (a3)+,fpsr/fpiar
fmovem.l fpcr/fpsr/fpiar,(a0)
fmovem.l (a1),fpcr/fpsr/fpiar
fmovem.l fpcr/fpsr/fpiar,-(a2)
fmovem.l (a3)+,fpcr/fpsr/fpiar
fmovem.l #1,fpcr
fmovem.l d0,fpsr
fmovem.l fpiar,a1
fmovem fpcr,(a0)

// FMOVECR, FSAVE, FRESTORE, FNOP
fmovecr.x #0,fp0
fmovecr.x #0x0b,fp3
fmovecr.x #0x0f,fp7
fmovecr.x #0x30,fp0
fmovecr.x #0x32,fp2
fmovecr.x #0x3f,fp7
fsave (a0)
fsave -(sp)
fsave (8,a1)
fsave (4,a0,d1.l*4)
fsave 0x1234.w
fsave 0x12345678.l
frestore (a0)
frestore (sp)+
frestore (8,a1)
frestore (4,a0,d1.l*4)
frestore 0x1234.w
frestore 0x12345678.l
frestore (8,pc)
frestore (6,pc,d0.l)
fnop

// the 32 predicates in FScc, FDBcc, FTRAPcc and FBcc
back:
fsf d0
fdbf d0,back
ftrapf
ftrapf.w #0
ftrapf.l #0
fbf fwd
fbf.w back ;; gnu: fbf back
fbf.l fwd
fseq d1
fdbeq d1,back
ftrapeq
ftrapeq.w #1
ftrapeq.l #65537
fbeq fwd
fbeq.w back ;; gnu: fbeq back
fbeq.l fwd
fsogt d2
fdbogt d2,back
ftrapogt
ftrapogt.w #2
ftrapogt.l #131074
fbogt fwd
fbogt.w back ;; gnu: fbogt back
fbogt.l fwd
fsoge d3
fdboge d3,back
ftrapoge
ftrapoge.w #3
ftrapoge.l #196611
fboge fwd
fboge.w back ;; gnu: fboge back
fboge.l fwd
fsolt d4
fdbolt d4,back
ftrapolt
ftrapolt.w #4
ftrapolt.l #262148
fbolt fwd
fbolt.w back ;; gnu: fbolt back
fbolt.l fwd
fsole d5
fdbole d5,back
ftrapole
ftrapole.w #5
ftrapole.l #327685
fbole fwd
fbole.w back ;; gnu: fbole back
fbole.l fwd
fsogl d6
fdbogl d6,back
ftrapogl
ftrapogl.w #6
ftrapogl.l #393222
fbogl fwd
fbogl.w back ;; gnu: fbogl back
fbogl.l fwd
fsor d7
fdbor d7,back
ftrapor
ftrapor.w #7
ftrapor.l #458759
fbor fwd
fbor.w back ;; gnu: fbor back
fbor.l fwd
fsun d0
fdbun d0,back
ftrapun
ftrapun.w #8
ftrapun.l #524296
fbun fwd
fbun.w back ;; gnu: fbun back
fbun.l fwd
fsueq d1
fdbueq d1,back
ftrapueq
ftrapueq.w #9
ftrapueq.l #589833
fbueq fwd
fbueq.w back ;; gnu: fbueq back
fbueq.l fwd
fsugt d2
fdbugt d2,back
ftrapugt
ftrapugt.w #10
ftrapugt.l #655370
fbugt fwd
fbugt.w back ;; gnu: fbugt back
fbugt.l fwd
fsuge d3
fdbuge d3,back
ftrapuge
ftrapuge.w #11
ftrapuge.l #720907
fbuge fwd
fbuge.w back ;; gnu: fbuge back
fbuge.l fwd
fsult d4
fdbult d4,back
ftrapult
ftrapult.w #12
ftrapult.l #786444
fbult fwd
fbult.w back ;; gnu: fbult back
fbult.l fwd
fsule d5
fdbule d5,back
ftrapule
ftrapule.w #13
ftrapule.l #851981
fbule fwd
fbule.w back ;; gnu: fbule back
fbule.l fwd
fsne d6
fdbne d6,back
ftrapne
ftrapne.w #14
ftrapne.l #917518
fbne fwd
fbne.w back ;; gnu: fbne back
fbne.l fwd
fst d7
fdbt d7,back
ftrapt
ftrapt.w #15
ftrapt.l #983055
fbt fwd
fbt.w back ;; gnu: fbt back
fbt.l fwd
fssf d0
fdbsf d0,back
ftrapsf
ftrapsf.w #16
ftrapsf.l #1048592
fbsf fwd
fbsf.w back ;; gnu: fbsf back
fbsf.l fwd
fsseq d1
fdbseq d1,back
ftrapseq
ftrapseq.w #17
ftrapseq.l #1114129
fbseq fwd
fbseq.w back ;; gnu: fbseq back
fbseq.l fwd
fsgt d2
fdbgt d2,back
ftrapgt
ftrapgt.w #18
ftrapgt.l #1179666
fbgt fwd
fbgt.w back ;; gnu: fbgt back
fbgt.l fwd
fsge d3
fdbge d3,back
ftrapge
ftrapge.w #19
ftrapge.l #1245203
fbge fwd
fbge.w back ;; gnu: fbge back
fbge.l fwd
fslt d4
fdblt d4,back
ftraplt
ftraplt.w #20
ftraplt.l #1310740
fblt fwd
fblt.w back ;; gnu: fblt back
fblt.l fwd
fsle d5
fdble d5,back
ftraple
ftraple.w #21
ftraple.l #1376277
fble fwd
fble.w back ;; gnu: fble back
fble.l fwd
fsgl d6
fdbgl d6,back
ftrapgl
ftrapgl.w #22
ftrapgl.l #1441814
fbgl fwd
fbgl.w back ;; gnu: fbgl back
fbgl.l fwd
fsgle d7
fdbgle d7,back
ftrapgle
ftrapgle.w #23
ftrapgle.l #1507351
fbgle fwd
fbgle.w back ;; gnu: fbgle back
fbgle.l fwd
fsngle d0
fdbngle d0,back
ftrapngle
ftrapngle.w #24
ftrapngle.l #1572888
fbngle fwd
fbngle.w back ;; gnu: fbngle back
fbngle.l fwd
fsngl d1
fdbngl d1,back
ftrapngl
ftrapngl.w #25
ftrapngl.l #1638425
fbngl fwd
fbngl.w back ;; gnu: fbngl back
fbngl.l fwd
fsnle d2
fdbnle d2,back
ftrapnle
ftrapnle.w #26
ftrapnle.l #1703962
fbnle fwd
fbnle.w back ;; gnu: fbnle back
fbnle.l fwd
fsnlt d3
fdbnlt d3,back
ftrapnlt
ftrapnlt.w #27
ftrapnlt.l #1769499
fbnlt fwd
fbnlt.w back ;; gnu: fbnlt back
fbnlt.l fwd
fsnge d4
fdbnge d4,back
ftrapnge
ftrapnge.w #28
ftrapnge.l #1835036
fbnge fwd
fbnge.w back ;; gnu: fbnge back
fbnge.l fwd
fsngt d5
fdbngt d5,back
ftrapngt
ftrapngt.w #29
ftrapngt.l #1900573
fbngt fwd
fbngt.w back ;; gnu: fbngt back
fbngt.l fwd
fssne d6
fdbsne d6,back
ftrapsne
ftrapsne.w #30
ftrapsne.l #1966110
fbsne fwd
fbsne.w back ;; gnu: fbsne back
fbsne.l fwd
fsst d7
fdbst d7,back
ftrapst
ftrapst.w #31
ftrapst.l #2031647
fbst fwd
fbst.w back ;; gnu: fbst back
fbst.l fwd
fsne (a0)
fsne (a1)+
fsne -(a2)
fsne (8,a3)
fsne (4,a0,d1.l*4)
fsne 0x1234.w
fsne 0x12345678.l
fdbf d0,fwd
fbeq far ;; gnu: fbeq.l far
fbne.w near ;; gnu: fbne near
near:
fbgt near
fwd:
nop
.skip 40000 ;; skip: padding
far:
fbeq back ;; gnu: fbeq.l back
fblt.l far

// gas spellings with the size as the last letter of the mnemonic
fmovel d0,fp1
fmovew (a0),fp2
fmoveb fp3,(a1)
fmoves #1.5,fp4
fmoved fp5,(8,a2)
fmovex fp6,fp7
fmovep fp1,(a0) ;; gnu: fmovep fp1,(a0){#0}
fmovemx fp0-fp3,-(sp)
fmoveml fpcr,d0
faddd (a0),fp2
faddx fp1,fp2
fadds d0,fp3
faddl (a1)+,fp4
faddw -(a2),fp5
faddb (8,a3),fp6
fsubd #-0.5,fp1
fmulx fp2,fp3
fdivs #3.0,fp0
fabsx fp1,fp2
fnegd (a0),fp3
fsqrtl d1,fp4
fcmpx fp1,fp2
ftsts (a0)
ftstx fp3
fsinx fp0,fp1
fcosx fp2
ftanx fp3,fp4
fasinx fp0,fp1
facosx fp0,fp1
fatanx fp0,fp1
fatanhx fp0,fp1
fsinhx fp0,fp1
fcoshx fp0,fp1
ftanhx fp0,fp1
fetoxm1x fp0,fp1
flog10x fp0,fp1
flog2x fp0,fp1
flognx fp0,fp1
flognp1x fp0,fp1
fmodx fp0,fp1
fremx fp0,fp1
fscalex fp0,fp1
fsgldivx fp0,fp1
fsglmulx fp0,fp1
fintrzx fp2,fp3
fintx fp2,fp3
