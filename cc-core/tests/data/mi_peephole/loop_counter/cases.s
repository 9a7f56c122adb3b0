_f:
    moveq #0,d3
.bb5:
    move.l d3,(a0)+
    addq.l #1,d3
    cmpi.l #99,d3
    bls .bb5
    rts
_g:
    moveq #0,d3
.bb6:
    move.l d3,(a0)+
    addq.l #1,d3
    cmpi.l #99,d3
    ble .bb6
    rts
_h:
    moveq #0,d3
.bb7:
    addq.l #1,d3
    cmpi.l #32760,d3
    bcs .bb7
    moveq #100,d4
.bb8:
    addq.l #1,d4
    cmpi.l #99,d4
    bls .bb8
    rts
_k:
    moveq #0,d3
.bb9:
    addq.l #1,d3
    add.l d4,d3
    cmpi.l #99,d3
    bls .bb9
    moveq #0,d5
.bb10:
    addq.l #1,d5
    jsr _g
    cmpi.l #99,d5
    bls .bb10
    rts
_m:
    moveq #0,d3
.bb11:
    addq.l #1,d3
    cmpi.l #99,d3
    bls .bb11
    bra .bb11
_n:
    moveq #0,d3
.bb12:
    move.l d3,(a0)+
.bb13:
    addq.l #1,d3
    cmpi.l #99,d3
    bls .bb13
    tst.l d3
    beq .bb12
    rts
_p:
    moveq #0,d3
.bb15:
.bb14:
    addq.l #1,d3
    cmpi.l #99,d3
    bls .bb14
    rts
_q:
    move.l #65541,d3
    bra .bb15
_r:
    moveq #0,d3
.bb16:
.bb17:
    addq.l #1,d3
    cmpi.l #99,d3
    bls .bb17
    rts
