;; live_out 1
;; widths 3
;; stack_calls
_three_calls:
    lea __str_0,a0
    move.l a0,-(a7)
    jsr _printf
    lea __str_1,a0
    move.l a0,-(a7)
    jsr _printf
    lea __str_2,a0
    move.l a0,-(a7)
    jsr _printf
    lea 12(a7),a7
    rts
