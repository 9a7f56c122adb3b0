;; live_out 1
;; widths 3
;; stack_calls
_conversion:
    jsr __extendsfdf2
    lea __str_0,a0
    move.l a0,-(a7)
    jsr _puts
    lea __str_0,a0
    move.l a0,-(a7)
    jsr _sprintf
    addq.l #4,a7
    rts
