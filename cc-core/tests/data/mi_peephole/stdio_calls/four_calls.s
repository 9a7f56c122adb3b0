;; live_out 1
;; widths 3
;; stack_calls
_four_calls:
    moveq #0,d0
    pea 8(a6)
    jsr _printf
    lea __str_1,a0
    move.l a0,-(a7)
    jsr _printf
    move.l #1000,d0
    move.l d0,-(a7)
    jsr _printf
    move.l #10,d0
    move.l d0,-(a7)
    jsr _printf
    lea 16(a7),a7
    rts
