// Extended-precision immediates: GNU as 2.40 writes some FPU .x
// immediates wrongly, so da-zo's data after the opcode and command words
// are compared with GNU's .dc.x of the same value. The values are ones
// whose decimal text names a double exactly: da-zo reads a literal as a
// double, GNU rounds the decimal text to the 64-bit mantissa itself.
fmove.x #1.5,fp0 ;; gnu: .dc.w 0xf23c,0x4800; .dc.x 0r1.5
fadd.x #1.5,fp3 ;; gnu: .dc.w 0xf23c,0x49a2; .dc.x 0r1.5
fmove.x #-2.5,fp0 ;; gnu: .dc.w 0xf23c,0x4800; .dc.x 0r-2.5
fadd.x #-2.5,fp3 ;; gnu: .dc.w 0xf23c,0x49a2; .dc.x 0r-2.5
fmove.x #0.0,fp0 ;; gnu: .dc.w 0xf23c,0x4800; .dc.x 0r0.0
fadd.x #0.0,fp3 ;; gnu: .dc.w 0xf23c,0x49a2; .dc.x 0r0.0
fmove.x #-0.0,fp0 ;; gnu: .dc.w 0xf23c,0x4800; .dc.x 0r-0.0
fadd.x #-0.0,fp3 ;; gnu: .dc.w 0xf23c,0x49a2; .dc.x 0r-0.0
fmove.x #1.0,fp0 ;; gnu: .dc.w 0xf23c,0x4800; .dc.x 0r1.0
fadd.x #1.0,fp3 ;; gnu: .dc.w 0xf23c,0x49a2; .dc.x 0r1.0
fmove.x #0.375,fp0 ;; gnu: .dc.w 0xf23c,0x4800; .dc.x 0r0.375
fadd.x #0.375,fp3 ;; gnu: .dc.w 0xf23c,0x49a2; .dc.x 0r0.375
fmove.x #65536.0,fp0 ;; gnu: .dc.w 0xf23c,0x4800; .dc.x 0r65536.0
fadd.x #65536.0,fp3 ;; gnu: .dc.w 0xf23c,0x49a2; .dc.x 0r65536.0
fmove.x #1e22,fp0 ;; gnu: .dc.w 0xf23c,0x4800; .dc.x 0r1e22
fadd.x #1e22,fp3 ;; gnu: .dc.w 0xf23c,0x49a2; .dc.x 0r1e22
fmove.x #3.0517578125e-05,fp0 ;; gnu: .dc.w 0xf23c,0x4800; .dc.x 0r3.0517578125e-05
fadd.x #3.0517578125e-05,fp3 ;; gnu: .dc.w 0xf23c,0x49a2; .dc.x 0r3.0517578125e-05
fmove.x #9007199254740992.0,fp0 ;; gnu: .dc.w 0xf23c,0x4800; .dc.x 0r9007199254740992.0
fadd.x #9007199254740992.0,fp3 ;; gnu: .dc.w 0xf23c,0x49a2; .dc.x 0r9007199254740992.0
fmove.x #-1024.5,fp0 ;; gnu: .dc.w 0xf23c,0x4800; .dc.x 0r-1024.5
fadd.x #-1024.5,fp3 ;; gnu: .dc.w 0xf23c,0x49a2; .dc.x 0r-1024.5
fmove.x #0.5,fp0 ;; gnu: .dc.w 0xf23c,0x4800; .dc.x 0r0.5
fadd.x #0.5,fp3 ;; gnu: .dc.w 0xf23c,0x49a2; .dc.x 0r0.5
fmove.x #2.0,fp0 ;; gnu: .dc.w 0xf23c,0x4800; .dc.x 0r2.0
fadd.x #2.0,fp3 ;; gnu: .dc.w 0xf23c,0x49a2; .dc.x 0r2.0
fmove.x #-1.0,fp0 ;; gnu: .dc.w 0xf23c,0x4800; .dc.x 0r-1.0
fadd.x #-1.0,fp3 ;; gnu: .dc.w 0xf23c,0x49a2; .dc.x 0r-1.0
fadd.x #0r1.0e10,fp2 ;; gnu: .dc.w 0xf23c,0x4922; .dc.x 0r1.0e10
fmove.x #0r1.5,fp0 ;; gnu: .dc.w 0xf23c,0x4800; .dc.x 0r1.5
fmove.x #0R-2.5,fp1 ;; gnu: .dc.w 0xf23c,0x4880; .dc.x 0r-2.5
fadd.x #0d0.375,fp3 ;; gnu: .dc.w 0xf23c,0x49a2; .dc.x 0r0.375
fmove.x #-0f65536.0,fp0 ;; gnu: .dc.w 0xf23c,0x4800; .dc.x 0r-65536.0
