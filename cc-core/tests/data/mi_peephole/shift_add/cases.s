_f:
    asl.w #1,d3
    lsl.l #1,d0
    bcs .bb1
    lsl.l #1,d1
    bmi .bb1
    lsl.l #1,d2
    cmp.l d1,d2
    blt .bb1
    lsl.b #1,d4
    addx.b d1,d2
    bvc .bb1
    lsl.l #2,d5
    lsl.w #1,(a0)
    rts
.bb1:
    lsl.l #1,d6
    bvs .bb2
.bb2:
    rts
_g:
    lsl.l #1,d0
    foo d0
    rts
_h:
.bb3:
    lsl.l #1,d0
    bra .bb3
