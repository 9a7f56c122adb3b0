_one_data:
    movem.l d3-d3,-(sp)
    move.l d0,d3
    jsr _f
    add.l d3,d0
    movem.l (sp)+,d3-d3
    rts
_one_address:
    movem.l a2-a2,-(sp)
    move.l a0,a2
    jsr _f
    move.l (a2),d0
    movem.l (sp)+,a2-a2
    rts
_flags_read_after_push:
    movem.l d2-d2,-(sp)
    bne .bb1
    move.l d0,d2
    jsr _f
    add.l d2,d0
.bb1:
    movem.l (sp)+,d2-d2
    rts
_flags_read_after_pop:
    movem.l d5-d5,-(sp)
    move.l d0,d5
    jsr _f
    cmp.l d5,d0
    movem.l (sp)+,d5-d5
    beq .bb2
    moveq #1,d0
.bb2:
    rts
_two_registers:
    movem.l d2-d3,-(sp)
    move.l d0,d2
    move.l d1,d3
    jsr _f
    add.l d2,d0
    add.l d3,d0
    movem.l (sp)+,d2-d3
    rts
_label_before_pop:
    movem.l d2-d2,-(sp)
    move.l d0,d2
    jsr _f
    move.l d2,d0
.bb3:
    movem.l (sp)+,d2-d2
    rts
_tail_call_after_pop:
    movem.l d6-d6,-(sp)
    move.l d0,d6
    jsr _f
    move.l d6,d0
    jsr _g
    movem.l (sp)+,d6-d6
    rts
_helper_reads_it:
    movem.l d2-d2,-(sp)
    move.l d0,d2
    moveq #0,d3
    jsr ___muldi3
    movem.l (sp)+,d2-d2
    rts
