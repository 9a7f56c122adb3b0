;; live_out 1
_f:
    move.l 16(a7),d0
    and.l #65535,d0
    move.l 8(a6),d1
    and.l #255,d1
    move.l 32766(a6),d2
    and.l #65535,d2
    move.l (a0),d3
    and.l #65535,d3
    move.l 12(a5),d4
    and.l #65535,d4
    bmi .bb1
    move.w d5,d6
    and.l #65535,d6
    move.b d5,d7
    and.l #255,d7
    move.w d7,d7
    and.l #65535,d7
    moveq #0,d0
.bb1:
    rts
_g:
    move.l 12(a7),d0
    move.w d0,d1
    and.l #65535,d1
    move.l 4(a7),d2
    move.b d2,d3
    and.l #255,d3
    move.l 8(a7),d4
    move.w d4,d5
    and.l #65535,d5
    add.l d4,d5
    move.l d5,d0
    add.l d3,d0
    add.l d1,d0
    rts
