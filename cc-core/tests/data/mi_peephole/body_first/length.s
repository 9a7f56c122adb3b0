;; live_out 1
;; widths 3
_twelve:
    moveq #0,d0
.twelve_l:
    tst.l d1
    beq .twelve_x
.twelve_m:
    addq.l #1,d0
    subq.l #1,d1
    addq.l #1,d0
    subq.l #1,d1
    addq.l #1,d0
    subq.l #1,d1
    addq.l #1,d0
    subq.l #1,d1
    addq.l #1,d0
    subq.l #1,d1
    addq.l #1,d0
    subq.l #1,d1
    bra .twelve_l
.twelve_x:
    rts
_thirteen:
    moveq #0,d0
.thirteen_l:
    tst.l d1
    beq .thirteen_x
.thirteen_m:
    addq.l #1,d0
    subq.l #1,d1
    addq.l #1,d0
    subq.l #1,d1
    addq.l #1,d0
    subq.l #1,d1
    addq.l #1,d0
    subq.l #1,d1
    addq.l #1,d0
    subq.l #1,d1
    addq.l #1,d0
    subq.l #1,d1
    addq.l #1,d0
    bra .thirteen_l
.thirteen_x:
    rts
