; options level=0
;; live_out 1
;; widths 3
;; stack_calls
_level0:
    jsr __extendsfdf2
    lea __str_0,a0
    move.l a0,-(a7)
    jsr _printf
    addq.l #4,a7
    rts
