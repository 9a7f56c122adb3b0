;; live_out 1
;; widths 3
;; stack_calls
_far_offsets:
    movem.l d2-d2,-(sp)
    move.l d0,d2
    move.l _counter,d1
    add.l _counter+4,d1
    add.l _counter+40000,d1
    move.l d1,d0
    movem.l (sp)+,d2-d2
    rts
