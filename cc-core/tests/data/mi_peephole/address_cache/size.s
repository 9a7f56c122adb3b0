; options size
;; live_out 1
;; widths 3
;; stack_calls
_size:
    movem.l d2-d2,-(sp)
    move.l d0,d2
    pea __str_3
    jsr _puts
    addq.l #4,a7
    pea __str_3
    jsr _puts
    addq.l #4,a7
    pea __str_3
    jsr _puts
    addq.l #4,a7
    pea __str_3
    jsr _puts
    addq.l #4,a7
    pea __str_3
    jsr _puts
    addq.l #4,a7
    pea __str_3
    jsr _puts
    addq.l #4,a7
    move.l d2,d0
    movem.l (sp)+,d2-d2
    rts
