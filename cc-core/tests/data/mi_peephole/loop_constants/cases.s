;; live_out 1
;; widths 3
_no_exits:
    movem.l d2-d3,-(sp)
    moveq #0,d2
    moveq #0,d3
    add.l d3,d2
    moveq #0,d0
.bb1:
    and.l #255,d1
    addq.l #1,d0
    cmpi.l #1000,d0
    bne .bb1
    movem.l (sp)+,d2-d3
    rts
_early_exit:
    movem.l d2-d2,-(sp)
    move.l d2,d1
    moveq #0,d0
.bb3:
    tst.l (a0)+
    beq .bb4
    addq.l #1,d0
    cmpi.l #1000,d0
    bne .bb3
.bb4:
    movem.l (sp)+,d2-d2
    rts
_small_with_exit:
    moveq #0,d0
.bb6:
    move.l (a0)+,d1
    beq .bb7
    and.l #15,d1
    move.l d1,(a1)+
    bra .bb6
.bb7:
    rts
_counted:
    movem.l d2-d2,-(sp)
    move.l d2,d0
    moveq #9,d1
.bb9:
    move.l (a0)+,d0
    beq .bb10
    cmpi.l #1000,d0
    beq .bb10
    dbra d1,.bb9
.bb10:
    movem.l (sp)+,d2-d2
    rts
_second_entry:
    moveq #0,d0
    tst.l d1
    bne .bb12
.bb11:
    move.b #7,(a0)+
.bb12:
    subq.l #1,d1
    bne .bb11
    rts
_flags_live:
    moveq #0,d0
    tst.l d1
.bb14:
    beq .bb15
    move.w #300,(a0)+
    subq.l #1,d1
    bra .bb14
.bb15:
    rts
_no_free_register:
    moveq #0,d0
    moveq #0,d1
.bb17:
    eor.l #3,d1
    addq.l #1,d0
    cmp.l d0,d1
    bne .bb17
    rts
