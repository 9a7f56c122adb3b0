;; live_out 1
;; widths 3
;; stack_calls
_registers_taken:
    movem.l d2-d2/a2-a2,-(sp)
    move.l d0,d2
    move.l a3,a4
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
    movem.l (sp)+,d2-d2/a2-a2
    rts
