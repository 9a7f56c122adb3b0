;; live_out 1
;; widths 3
_straight:
    moveq #0,d0
    move.l d0,(a0)
    moveq #0,d0
    move.l d0,(a1)
    rts
_flags_read:
    moveq #0,d0
    move.l d0,(a0)
    moveq #0,d0
    beq .bb2
    move.l d0,(a1)
.bb2:
    rts
_label_between:
    moveq #0,d0
    move.l d0,(a0)
.bb4:
    moveq #0,d0
    move.l d0,(a1)
    rts
_loop_head:
    moveq #1,d1
    moveq #0,d0
.bb6:
    moveq #1,d1
    add.l d1,d0
    cmp.l d2,d0
    bne .bb6
    rts
_two_paths:
    tst.l d2
    beq .bb8
    moveq #1,d1
    bra .bb9
.bb8:
    moveq #1,d1
.bb9:
    moveq #1,d1
    move.l d1,d0
    rts
_route_walks_apart:
    tst.l d2
    beq .bb11
    moveq #2,d1
    tst.l d3
    bne .bb13
    bra .bb12
.bb11:
    moveq #1,d1
.bb12:
    moveq #1,d1
    move.l d1,(a0)
.bb13:
    moveq #1,d1
    add.l d1,d0
    cmp.l d4,d0
    bne .bb13
    rts
_held_compares:
    move.l #255,d0
    cmpi.l #255,d4
    bgt .bb20
    move.l d4,d0
.bb20:
    moveq #-16,d1
    cmpi.w #-16,d2
    blt .bb21
    move.l d2,d1
.bb21:
    moveq #16,d3
    cmpi.b #16,d5
    beq .bb22
    moveq #7,d3
    move.l d5,d3
    cmpi.l #7,d2
    beq .bb22
    moveq #5,d3
    cmpi.l #6,d2
    beq .bb22
    move.l #65536,d3
    cmpi.w #0,d2
    beq .bb22
    cmpi.l #65536,(a0)
    beq .bb22
.bb22:
    cmpi.l #65536,d4
    bne .bb20
    move.l d0,d1
    add.l d3,d1
    rts
