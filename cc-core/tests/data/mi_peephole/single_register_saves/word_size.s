_word_size:
    movem.w d6-d6,-(sp)
    move.w d0,d6
    jsr _f
    add.w d6,d0
    movem.w (sp)+,d6-d6
    rts
