;; live_out 1
;; widths 3
_body24:
    move.b (a0),d0
    beq .body24_e
.body24_x:
    addq.l #1,d2
    addq.l #1,d3
    addq.l #1,d4
    addq.l #1,d5
    addq.l #1,d6
    addq.l #1,d2
    addq.l #1,d3
    addq.l #1,d4
    addq.l #1,d5
    addq.l #1,d6
    addq.l #1,d2
    addq.l #1,d3
    addq.l #1,d4
    addq.l #1,d5
    addq.l #1,d6
    addq.l #1,d2
    addq.l #1,d3
    addq.l #1,d4
    addq.l #1,d5
    addq.l #1,d6
    addq.l #1,d2
    addq.l #1,d3
    addq.l #1,d4
    addq.l #1,a0
    move.b (a0),d0
    bne .body24_x
.body24_e:
    rts
_body25:
    move.b (a0),d0
    beq .body25_e
.body25_x:
    addq.l #1,d2
    addq.l #1,d3
    addq.l #1,d4
    addq.l #1,d5
    addq.l #1,d6
    addq.l #1,d2
    addq.l #1,d3
    addq.l #1,d4
    addq.l #1,d5
    addq.l #1,d6
    addq.l #1,d2
    addq.l #1,d3
    addq.l #1,d4
    addq.l #1,d5
    addq.l #1,d6
    addq.l #1,d2
    addq.l #1,d3
    addq.l #1,d4
    addq.l #1,d5
    addq.l #1,d6
    addq.l #1,d2
    addq.l #1,d3
    addq.l #1,d4
    addq.l #1,d5
    addq.l #1,a0
    move.b (a0),d0
    bne .body25_x
.body25_e:
    rts
