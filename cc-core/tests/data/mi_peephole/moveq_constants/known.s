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
