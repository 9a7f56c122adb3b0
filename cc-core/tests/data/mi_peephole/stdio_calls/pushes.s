;; live_out 1
;; widths 3
;; stack_calls
_register_address:
    jsr __truncdfsf2
    lea 4(a2),a0
    move.l d3,-(a7)
    move.l a0,-(a7)
    jsr _sprintf
    addq.l #8,a7
    rts
_frame_address:
    link a5,#-8
    jsr __truncdfsf2
    lea 4(a5),a0
    move.l d3,-(a7)
    move.l a0,-(a7)
    jsr _sprintf
    addq.l #8,a7
    unlk a5
    rts
_address_read_again:
    jsr __truncdfsf2
    lea _buf,a0
    move.l a0,-(a7)
    move.l (a0),-(a7)
    jsr _printf
    addq.l #8,a7
    rts
