;; live_out 1
;; widths 3
_push:
    movem.l d2-d2/a5-a5,-(sp)
    lea 8(a7),a0
    move.l d0,-(a7)
    move.l (a0),d1
    addq.l #4,a7
    movem.l (sp)+,d2-d2/a5-a5
    rts
_post_increment:
    lea 8(a7),a0
    move.l (a0)+,d0
    rts
_far:
    lea 32760(a7),a2
    move.w 16(a2),d0
    rts
_frame_register:
    lea 8(a7),a5
    move.l (a5),d0
    rts
_branch_live:
    lea 8(a7),a0
    tst.l d1
    beq .bb2
    move.l (a0),d0
    rts
.bb2:
    move.l 4(a0),d0
    rts
