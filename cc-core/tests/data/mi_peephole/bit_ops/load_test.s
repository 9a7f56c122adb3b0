_f:
    move.l (a0),d0
    and.l #256,d0
    beq .bb1
    moveq #1,d0
    rts
.bb1:
    moveq #2,d0
    rts
_g:
    move.w 4(a1),d2
    and.w #32768,d2
    tst.w d2
    bne .bb2
    moveq #0,d0
.bb2:
    rts
_h:
    moveq #16,d2
    and.l 8(a2),d2
    beq .bb3
    moveq #0,d0
.bb3:
    rts
_k:
    move.l (a0),d0
    and.l #3,d0
    beq .bb4
    moveq #0,d0
.bb4:
    rts
_m:
    move.l (a0),d0
    and.l #256,d0
    bmi .bb5
    moveq #0,d0
.bb5:
    rts
_n:
    move.l (a0),d2
    and.l #256,d2
    beq .bb6
    move.l d2,d0
.bb6:
    rts
_p:
    move.l 32767(a0),d2
    and.l #1,d2
    beq .bb7
    moveq #0,d0
.bb7:
    rts
_q:
    move.w (a0),d2
    and.l #65536,d2
    beq .bb8
    moveq #0,d0
.bb8:
    rts
_r:
    move.w 4(a1),d1
    and.w #32768,d1
    bne .bb9
    moveq #0,d0
.bb9:
    rts
_s:
    move.b (a0),d2
    and.b #-128,d2
    beq .bb10
    moveq #0,d0
.bb10:
    rts
_t:
    moveq #1,d2
    and.w (a0,d2.l),d2
    beq .bb11
    moveq #0,d0
.bb11:
    rts
