_never_read:
    movem.l d4-d4,-(sp)
    moveq #1,d4
    moveq #0,d0
    movem.l (sp)+,d4-d4
    rts
