;; live_out 1
;; widths 3
;; stack_calls
_near_offsets_in_loop:
    movem.l d2-d2,-(sp)
    move.l d0,d2
    moveq #0,d1
.bb1:
    add.l _counter,d1
    add.l _counter+4,d1
    move.l d1,_counter+8
    subq.l #1,d2
    bne .bb1
    move.l d1,d0
    movem.l (sp)+,d2-d2
    rts
