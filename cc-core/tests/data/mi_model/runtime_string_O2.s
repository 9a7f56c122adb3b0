    xref ___udivsi3

    TEXT

    xdef _memcpy
_memcpy:
    movem.l a2-a4,-(sp)
    move.l a0,a2
    move.l a1,a4
    move.l d0,d1
    move.l a4,a4
    move.l a2,a3
    move.l d1,d1
.bb1:
    move.l d1,d0
    add.l #-1,d0
    tst.l d1
    beq .bb3
.bb2:
    lea.l 1(a3),a1
    lea.l 1(a4),a0
    move.b (a4),(a3)
    move.l a0,a4
    move.l a1,a3
    move.l d0,d1
    bra .bb1
.bb3:
    move.l a2,d0
    movem.l (sp)+,a2-a4
    rts
    xdef _memmove
_memmove:
    movem.l a2-a4,-(sp)
    move.l a0,a2
    move.l a1,a4
    move.l d0,d1
    cmpa.l a4,a2
    beq .bb1
.bb3:
    move.l #0,d0
    cmp.l d0,d1
    beq .bb1
.bb2:
.bb4:
    cmpa.l a4,a2
    bcs .bb5
.bb7:
    move.l d1,d1
    move.l d1,d0
    lea.l 0(a4,d0.l),a0
    cmpa.l a0,a2
    bcc .bb5
.bb6:
    move.l d1,d1
    move.l d1,d0
    lea.l 0(a2,d0.l),a0
    move.l d1,d1
    move.l d1,d0
    lea.l 0(a4,d0.l),a1
    move.l a1,a1
    move.l a0,a0
    move.l d1,d1
.bb12:
    move.l d1,d0
    add.l #-1,d0
    tst.l d1
    beq .bb14
.bb13:
    lea.l -1(a0),a0
    lea.l -1(a1),a1
    move.b (a1),(a0)
    move.l a1,a1
    move.l a0,a0
    move.l d0,d1
    bra .bb12
.bb14:
    move.l d0,d0
.bb8:
    move.l a2,d0
    movem.l (sp)+,a2-a4
    rts
.bb5:
    move.l a4,a4
    move.l a2,a3
    move.l d1,d1
.bb9:
    move.l d1,d0
    add.l #-1,d0
    tst.l d1
    beq .bb11
.bb10:
    lea.l 1(a3),a1
    lea.l 1(a4),a0
    move.b (a4),(a3)
    move.l a0,a4
    move.l a1,a3
    move.l d0,d1
    bra .bb9
.bb11:
    move.l d0,d0
    bra .bb8
.bb1:
    move.l a2,d0
    movem.l (sp)+,a2-a4
    rts
    xdef _memset
_memset:
    movem.l d2-d2/a2-a2,-(sp)
    move.l a0,a1
    move.l d0,d2
    move.l d1,d1
    move.l a1,a2
    move.l d1,d1
.bb1:
    move.l d1,d0
    add.l #-1,d0
    tst.l d1
    beq .bb3
.bb2:
    lea.l 1(a2),a0
    move.b d2,(a2)
    move.l a0,a2
    move.l d0,d1
    bra .bb1
.bb3:
    move.l a1,d0
    movem.l (sp)+,d2-d2/a2-a2
    rts
    xdef _memcmp
_memcmp:
    movem.l d2-d2,-(sp)
    move.l a0,a0
    move.l a1,a1
    move.l d0,d1
    move.l a1,a1
    move.l a0,a0
    move.l d1,d1
.bb1:
    tst.l d1
    beq .bb4
.bb2:
    moveq.l #0,d2
    move.b (a0),d2
    moveq.l #0,d0
    move.b (a1),d0
    cmp.l d0,d2
    bne .bb5
.bb6:
.bb7:
.bb3:
    move.l d1,d1
    add.l #-1,d1
    lea.l 1(a0),a0
    lea.l 1(a1),a1
    move.l a1,a1
    move.l a0,a0
    move.l d1,d1
    bra .bb1
.bb5:
    moveq.l #0,d1
    move.b (a0),d1
    moveq.l #0,d0
    move.b (a1),d0
    cmp.l d0,d1
    blt .bb8
.bb9:
    moveq #1,d0
.bb10:
    move.l d0,d0
    movem.l (sp)+,d2-d2
    rts
.bb8:
    moveq #-1,d0
    bra .bb10
.bb4:
    move.l #0,d0
    movem.l (sp)+,d2-d2
    rts
    xdef _memchr
_memchr:
    movem.l d2-d3,-(sp)
    move.l a0,a0
    move.l d0,d3
    move.l d1,d1
    move.l a0,a0
    move.l d1,d1
.bb1:
    tst.l d1
    beq .bb4
.bb2:
    moveq.l #0,d2
    move.b (a0),d2
    move.l d3,d0
    and.l #255,d0
    cmp.l d0,d2
    beq .bb5
.bb6:
.bb7:
.bb3:
    move.l d1,d1
    add.l #-1,d1
    lea.l 1(a0),a0
    move.l a0,a0
    move.l d1,d1
    bra .bb1
.bb5:
    move.l a0,d0
    movem.l (sp)+,d2-d3
    rts
.bb4:
    move.l #0,a0
    move.l a0,d0
    movem.l (sp)+,d2-d3
    rts
    xdef _strlen
_strlen:
    move.l a0,a0
    move.l a0,a1
.bb1:
    tst.b (a1)
    beq .bb3
.bb2:
    lea.l 1(a1),a1
    move.l a1,a1
    bra .bb1
.bb3:
    move.l a1,d0
    sub.l a0,d0
    move.l d0,d0
    move.l d0,d0
    rts
    xdef _strcpy
_strcpy:
    movem.l a2-a4,-(sp)
    move.l a0,a2
    move.l a1,a4
    move.l a4,a4
    move.l a2,a3
.bb1:
    lea.l 1(a3),a1
    lea.l 1(a4),a0
    move.b (a4),d0
    ext.w d0
    ext.l d0
    move.b d0,(a3)
    tst.l d0
    beq .bb3
.bb2:
    move.l a0,a4
    move.l a1,a3
    bra .bb1
.bb3:
    move.l a2,d0
    movem.l (sp)+,a2-a4
    rts
    xdef _strncpy
_strncpy:
    movem.l a2-a4,-(sp)
    move.l a0,a2
    move.l a1,a4
    move.l d0,d1
    move.l d1,d1
    move.l a4,a4
    move.l a2,a3
.bb1:
    tst.l d1
    beq .bb4
.bb5:
    tst.b (a4)
    beq .bb4
.bb2:
    lea.l 1(a3),a1
    lea.l 1(a4),a0
    move.b (a4),(a3)
.bb3:
    move.l d1,d1
    add.l #-1,d1
    move.l d1,d1
    move.l a0,a4
    move.l a1,a3
    bra .bb1
.bb4:
    move.l d1,d1
    move.l a3,a3
.bb6:
    tst.l d1
    beq .bb9
.bb7:
    lea.l 1(a3),a0
    move.l #0,d0
    and.l #255,d0
    move.b d0,(a3)
.bb8:
    move.l d1,d1
    add.l #-1,d1
    move.l d1,d1
    move.l a0,a3
    bra .bb6
.bb9:
    move.l a2,d0
    movem.l (sp)+,a2-a4
    rts
    xdef _strcat
_strcat:
    movem.l a2-a3,-(sp)
    move.l a0,a3
    move.l a1,a2
    move.l a3,a0
    jsr _strlen
    move.l d0,d0
    move.l d0,d0
    move.l d0,d0
    lea.l 0(a3,d0.l),a0
    move.l a0,a0
    move.l a2,a1
    jsr _strcpy
    move.l d0,d0
    move.l a3,d0
    movem.l (sp)+,a2-a3
    rts
    xdef _strncat
_strncat:
    movem.l a2-a4,-(sp)
    move.l a0,a2
    move.l a1,a3
    move.l d0,d1
    move.l a2,a0
    jsr _strlen
    move.l d0,d0
    move.l d0,d0
    move.l d0,d0
    lea.l 0(a2,d0.l),a4
    move.l a4,a4
    move.l d1,d1
    move.l a3,a3
.bb1:
    tst.l d1
    beq .bb4
.bb5:
    tst.b (a3)
    beq .bb4
.bb2:
    lea.l 1(a4),a1
    lea.l 1(a3),a0
    move.b (a3),(a4)
.bb3:
    move.l d1,d1
    add.l #-1,d1
    move.l a1,a4
    move.l d1,d1
    move.l a0,a3
    bra .bb1
.bb4:
    move.l #0,d0
    and.l #255,d0
    move.b d0,(a4)
    move.l a2,d0
    movem.l (sp)+,a2-a4
    rts
    xdef _strcmp
_strcmp:
    move.l a0,a0
    move.l a1,a1
    move.l a1,a1
    move.l a0,a0
.bb1:
    tst.b (a0)
    beq .bb3
.bb4:
    move.b (a0),d1
    ext.w d1
    ext.l d1
    move.b (a1),d0
    ext.w d0
    ext.l d0
    cmp.l d0,d1
    bne .bb3
.bb2:
    lea.l 1(a0),a0
    lea.l 1(a1),a1
    move.l a1,a1
    move.l a0,a0
    bra .bb1
.bb3:
    move.b (a0),d1
    move.l d1,d1
    and.l #255,d1
    move.b (a1),d0
    move.l d0,d0
    and.l #255,d0
    cmp.l d0,d1
    blt .bb5
.bb6:
    move.b (a0),d1
    move.l d1,d1
    and.l #255,d1
    move.b (a1),d0
    move.l d0,d0
    and.l #255,d0
    cmp.l d0,d1
    sgt d0
    and.l #1,d0
    move.l d0,d0
.bb7:
    move.l d0,d0
    rts
.bb5:
    moveq #-1,d0
    bra .bb7
    xdef _strncmp
_strncmp:
    movem.l d2-d2,-(sp)
    move.l a0,a0
    move.l a1,a1
    move.l d0,d1
    move.l d1,d1
    move.l a1,a1
    move.l a0,a0
.bb1:
    tst.l d1
    beq .bb4
.bb2:
    move.b (a0),d2
    ext.w d2
    ext.l d2
    move.b (a1),d0
    ext.w d0
    ext.l d0
    cmp.l d0,d2
    bne .bb5
.bb6:
.bb7:
    tst.b (a0)
    beq .bb11
.bb12:
.bb13:
.bb3:
    move.l d1,d1
    add.l #-1,d1
    lea.l 1(a0),a0
    lea.l 1(a1),a1
    move.l d1,d1
    move.l a1,a1
    move.l a0,a0
    bra .bb1
.bb11:
    move.l #0,d0
    movem.l (sp)+,d2-d2
    rts
.bb5:
    move.b (a0),d1
    move.l d1,d1
    and.l #255,d1
    move.b (a1),d0
    move.l d0,d0
    and.l #255,d0
    cmp.l d0,d1
    blt .bb8
.bb9:
    moveq #1,d0
.bb10:
    move.l d0,d0
    movem.l (sp)+,d2-d2
    rts
.bb8:
    moveq #-1,d0
    bra .bb10
.bb4:
    move.l #0,d0
    movem.l (sp)+,d2-d2
    rts
    xdef _strchr
_strchr:
    move.l a0,a0
    move.l d0,d0
    move.l a0,a0
.bb1:
.bb2:
    move.b (a0),d1
    ext.w d1
    ext.l d1
    ext.w d0
    ext.l d0
    move.l d0,d0
    cmp.l d0,d1
    beq .bb4
.bb5:
.bb6:
    tst.b (a0)
    beq .bb7
.bb8:
.bb9:
.bb3:
    lea.l 1(a0),a0
    move.l a0,a0
    bra .bb1
.bb7:
    move.l #0,a0
    move.l a0,d0
    rts
.bb4:
    move.l a0,d0
    rts
    xdef _strrchr
_strrchr:
    movem.l d2-d2,-(sp)
    move.l a0,a1
    move.l d0,d1
    move.l #0,a0
    move.l a0,d2
    move.l a1,a1
.bb1:
.bb2:
    move.b (a1),d0
    ext.w d0
    ext.l d0
    ext.w d1
    ext.l d1
    move.l d1,d1
    cmp.l d1,d0
    beq .bb4
.bb5:
    move.l d2,d2
.bb6:
    tst.b (a1)
    beq .bb7
.bb8:
.bb9:
.bb3:
    lea.l 1(a1),a1
    move.l d2,d2
    move.l a1,a1
    bra .bb1
.bb7:
    move.l d2,d0
    movem.l (sp)+,d2-d2
    rts
.bb4:
    move.l a1,d2
    bra .bb6
    xdef _strspn
_strspn:
    movem.l d2-d3,-(sp)
    move.l a0,d3
    move.l a1,a1
    move.l #0,d2
    move.l d2,d2
.bb1:
    move.l d2,d2
    move.l d3,a0
    move.l d2,d0
    adda.l d0,a0
    tst.b (a0)
    beq .bb3
.bb4:
    move.l d2,d2
    move.l d3,a0
    move.l d2,d0
    adda.l d0,a0
    move.b (a0),d0
    ext.w d0
    ext.l d0
    move.l d0,d0
    move.l a1,a0
    jsr _strchr
    move.l d0,d0
    tst.l d0
    beq .bb3
.bb2:
    move.l d2,d2
    add.l #1,d2
    move.l d2,d2
    bra .bb1
.bb3:
    move.l d2,d0
    movem.l (sp)+,d2-d3
    rts
    xdef _strcspn
_strcspn:
    movem.l d2-d3,-(sp)
    move.l a0,d3
    move.l a1,a1
    move.l #0,d2
    move.l d2,d2
.bb1:
    move.l d2,d2
    move.l d3,a0
    move.l d2,d0
    adda.l d0,a0
    tst.b (a0)
    beq .bb3
.bb4:
    move.l d2,d2
    move.l d3,a0
    move.l d2,d0
    adda.l d0,a0
    move.b (a0),d0
    ext.w d0
    ext.l d0
    move.l d0,d0
    move.l a1,a0
    jsr _strchr
    move.l d0,d0
    tst.l d0
    bne .bb3
.bb2:
    move.l d2,d2
    add.l #1,d2
    move.l d2,d2
    bra .bb1
.bb3:
    move.l d2,d0
    movem.l (sp)+,d2-d3
    rts
    xdef _strpbrk
_strpbrk:
    movem.l a2-a2,-(sp)
    move.l a0,a2
    move.l a1,a1
    move.l a2,a0
    move.l a1,a1
    jsr _strcspn
    move.l d0,d0
    move.l d0,d0
    move.l d0,d0
    lea.l 0(a2,d0.l),a0
    tst.b (a0)
    bne .bb1
.bb2:
    move.l #0,a0
    move.l a0,d0
.bb3:
    move.l d0,d0
    movem.l (sp)+,a2-a2
    rts
.bb1:
    move.l a0,d0
    bra .bb3
    xdef _strstr
_strstr:
    movem.l d2-d2/a2-a3,-(sp)
    move.l a0,d1
    move.l a1,a2
    move.l a2,a0
    jsr _strlen
    move.l d0,d2
    move.l #0,d0
    cmp.l d0,d2
    beq .bb1
.bb2:
.bb3:
    move.l d1,a3
.bb4:
    tst.b (a3)
    beq .bb7
.bb5:
    move.b (a3),d1
    ext.w d1
    ext.l d1
    move.b (a2),d0
    ext.w d0
    ext.l d0
    cmp.l d0,d1
    bne .bb9
.bb10:
    move.l d2,d0
    move.l a3,a0
    move.l a2,a1
    jsr _strncmp
    move.l d0,d0
    tst.l d0
    beq .bb8
.bb9:
.bb11:
.bb6:
    lea.l 1(a3),a3
    move.l a3,a3
    bra .bb4
.bb8:
    move.l a3,d0
    movem.l (sp)+,d2-d2/a2-a3
    rts
.bb7:
    move.l #0,a0
    move.l a0,d0
    movem.l (sp)+,d2-d2/a2-a3
    rts
.bb1:
    move.l d1,d0
    movem.l (sp)+,d2-d2/a2-a3
    rts
    xdef _strtok
_strtok:
    movem.l a2-a3,-(sp)
    move.l a1,-(a7)
    move.l a0,a2
    lea.l __tu_s6_strtok_0_200_next,a3
    cmpa.l #0,a2
    bne .bb2
.bb1:
    move.l (a3),a2
    move.l a2,a2
    bra .bb3
.bb2:
    move.l a2,a2
.bb3:
    cmpa.l #0,a2
    bne .bb5
.bb4:
    move.l #0,a0
    move.l a0,d0
    addq.l #4,a7
    movem.l (sp)+,a2-a3
    rts
.bb5:
.bb6:
    move.l a2,a0
    jsr _strspn
    move.l d0,d0
    move.l d0,d0
    move.l d0,d0
    lea.l 0(a2,d0.l),a2
    tst.b (a2)
    bne .bb8
.bb7:
    move.l #0,a0
    move.l a0,(a3)
    move.l #0,a0
    move.l a0,d0
    addq.l #4,a7
    movem.l (sp)+,a2-a3
    rts
.bb8:
.bb9:
    move.l a2,a0
    move.l (a7)+,a1
    jsr _strcspn
    move.l d0,d0
    move.l d0,d0
    move.l d0,d0
    lea.l 0(a2,d0.l),a0
    tst.b (a0)
    bne .bb10
.bb11:
    move.l #0,a0
    move.l a0,(a3)
.bb12:
    move.l a2,d0
    movem.l (sp)+,a2-a3
    rts
.bb10:
    move.l #0,d0
    and.l #255,d0
    move.b d0,(a0)
    lea.l 1(a0),a0
    move.l a0,(a3)
    bra .bb12
    xdef _strerror
_strerror:
    movem.l d2-d2,-(sp)
    move.l d0,d2
    move.l #0,d1
    move.l d1,d1
.bb1:
    move.l #328,d0
    lsr.l #3,d0
    cmp.l d0,d1
    bcc .bb4
.bb2:
    lea.l _error_texts,a0
    move.l d1,d1
    move.l d1,d0
    lsl.l #3,d0
    cmp.l 0(a0,d0.l),d2
    beq .bb5
.bb6:
.bb7:
.bb3:
    move.l d1,d1
    add.l #1,d1
    move.l d1,d1
    bra .bb1
.bb5:
    lea.l _error_texts,a0
    move.l d1,d1
    move.l d1,d1
    lsl.l #3,d1
    move.l 4(a0,d1.l),d0
    move.l d0,d0
    movem.l (sp)+,d2-d2
    rts
.bb4:
    lea.l __str_STRING_C_0,a0
    move.l a0,d0
    movem.l (sp)+,d2-d2
    rts

    .section .rodata.str1.1,"aMS",@progbits,1

__str_STRING_C_41:
    dc.b 82,101,115,111,117,114,99,101,32,116,101,109,112,111,114,97,114,105,108,121,32,117,110,97,118,97,105,108,97,98,108,101,0
__str_STRING_C_25:
    dc.b 73,110,118,97,108,105,100,32,109,101,109,111,114,121,32,98,108,111,99,107,32,97,100,100,114,101,115,115,0
__str_STRING_C_32:
    dc.b 77,101,109,111,114,121,32,98,108,111,99,107,32,103,114,111,119,116,104,32,102,97,105,108,117,114,101,0
__str_STRING_C_18:
    dc.b 73,110,118,97,108,105,100,32,102,117,110,99,116,105,111,110,32,110,117,109,98,101,114,0
__str_STRING_C_35:
    dc.b 78,111,32,115,112,97,99,101,32,108,101,102,116,32,111,110,32,100,101,118,105,99,101,0
__str_STRING_C_38:
    dc.b 65,114,103,117,109,101,110,116,32,111,117,116,32,111,102,32,100,111,109,97,105,110,0
__str_STRING_C_31:
    dc.b 73,110,118,97,108,105,100,32,112,114,111,103,114,97,109,32,102,111,114,109,97,116,0
__str_STRING_C_16:
    dc.b 66,97,100,32,115,101,99,116,111,114,115,32,111,110,32,102,111,114,109,97,116,0
__str_STRING_C_39:
    dc.b 73,108,108,101,103,97,108,32,98,121,116,101,32,115,101,113,117,101,110,99,101,0
__str_STRING_C_27:
    dc.b 67,114,111,115,115,45,100,101,118,105,99,101,32,114,101,110,97,109,101,0
__str_STRING_C_24:
    dc.b 73,110,115,117,102,102,105,99,105,101,110,116,32,109,101,109,111,114,121,0
__str_STRING_C_29:
    dc.b 82,101,115,117,108,116,32,111,117,116,32,111,102,32,114,97,110,103,101,0
__str_STRING_C_21:
    dc.b 84,111,111,32,109,97,110,121,32,111,112,101,110,32,102,105,108,101,115,0
__str_STRING_C_17:
    dc.b 73,110,115,101,114,116,32,111,116,104,101,114,32,100,105,115,107,0
__str_STRING_C_40:
    dc.b 73,110,116,101,114,114,117,112,116,101,100,32,99,97,108,108,0
__str_STRING_C_34:
    dc.b 73,110,118,97,108,105,100,32,97,114,103,117,109,101,110,116,0
__str_STRING_C_9:
    dc.b 83,101,99,116,111,114,32,110,111,116,32,102,111,117,110,100,0
__str_STRING_C_3:
    dc.b 68,114,105,118,101,32,110,111,116,32,114,101,97,100,121,0
__str_STRING_C_4:
    dc.b 85,110,107,110,111,119,110,32,99,111,109,109,97,110,100,0
__str_STRING_C_13:
    dc.b 87,114,105,116,101,32,112,114,111,116,101,99,116,101,100,0
__str_STRING_C_19:
    dc.b 70,105,108,101,32,110,111,116,32,102,111,117,110,100,0
__str_STRING_C_30:
    dc.b 73,110,116,101,114,110,97,108,32,101,114,114,111,114,0
__str_STRING_C_23:
    dc.b 73,110,118,97,108,105,100,32,104,97,110,100,108,101,0
__str_STRING_C_20:
    dc.b 80,97,116,104,32,110,111,116,32,102,111,117,110,100,0
__str_STRING_C_15:
    dc.b 85,110,107,110,111,119,110,32,100,101,118,105,99,101,0
__str_STRING_C_22:
    dc.b 65,99,99,101,115,115,32,100,101,110,105,101,100,0
__str_STRING_C_2:
    dc.b 71,101,110,101,114,97,108,32,101,114,114,111,114,0
__str_STRING_C_26:
    dc.b 73,110,118,97,108,105,100,32,100,114,105,118,101,0
__str_STRING_C_14:
    dc.b 77,101,100,105,97,32,99,104,97,110,103,101,100,0
__str_STRING_C_28:
    dc.b 78,111,32,109,111,114,101,32,102,105,108,101,115,0
__str_STRING_C_0:
    dc.b 85,110,107,110,111,119,110,32,101,114,114,111,114,0
__str_STRING_C_8:
    dc.b 85,110,107,110,111,119,110,32,109,101,100,105,97,0
__str_STRING_C_36:
    dc.b 73,108,108,101,103,97,108,32,115,101,101,107,0
__str_STRING_C_10:
    dc.b 79,117,116,32,111,102,32,112,97,112,101,114,0
__str_STRING_C_6:
    dc.b 66,97,100,32,114,101,113,117,101,115,116,0
__str_STRING_C_37:
    dc.b 66,114,111,107,101,110,32,112,105,112,101,0
__str_STRING_C_33:
    dc.b 70,105,108,101,32,101,120,105,115,116,115,0
__str_STRING_C_11:
    dc.b 87,114,105,116,101,32,102,97,117,108,116,0
__str_STRING_C_12:
    dc.b 82,101,97,100,32,102,97,117,108,116,0
__str_STRING_C_7:
    dc.b 83,101,101,107,32,101,114,114,111,114,0
__str_STRING_C_5:
    dc.b 67,82,67,32,101,114,114,111,114,0
__str_STRING_C_1:
    dc.b 78,111,32,101,114,114,111,114,0


    DATA

    even
_error_texts:
    dc.b 0,0,0,0
    dc.l __str_STRING_C_1
    dc.b 0,0,0,1
    dc.l __str_STRING_C_2
    dc.b 0,0,0,2
    dc.l __str_STRING_C_3
    dc.b 0,0,0,3
    dc.l __str_STRING_C_4
    dc.b 0,0,0,4
    dc.l __str_STRING_C_5
    dc.b 0,0,0,5
    dc.l __str_STRING_C_6
    dc.b 0,0,0,6
    dc.l __str_STRING_C_7
    dc.b 0,0,0,7
    dc.l __str_STRING_C_8
    dc.b 0,0,0,8
    dc.l __str_STRING_C_9
    dc.b 0,0,0,9
    dc.l __str_STRING_C_10
    dc.b 0,0,0,10
    dc.l __str_STRING_C_11
    dc.b 0,0,0,11
    dc.l __str_STRING_C_12
    dc.b 0,0,0,13
    dc.l __str_STRING_C_13
    dc.b 0,0,0,14
    dc.l __str_STRING_C_14
    dc.b 0,0,0,15
    dc.l __str_STRING_C_15
    dc.b 0,0,0,16
    dc.l __str_STRING_C_16
    dc.b 0,0,0,17
    dc.l __str_STRING_C_17
    dc.b 0,0,0,32
    dc.l __str_STRING_C_18
    dc.b 0,0,0,33
    dc.l __str_STRING_C_19
    dc.b 0,0,0,34
    dc.l __str_STRING_C_20
    dc.b 0,0,0,35
    dc.l __str_STRING_C_21
    dc.b 0,0,0,36
    dc.l __str_STRING_C_22
    dc.b 0,0,0,37
    dc.l __str_STRING_C_23
    dc.b 0,0,0,39
    dc.l __str_STRING_C_24
    dc.b 0,0,0,40
    dc.l __str_STRING_C_25
    dc.b 0,0,0,46
    dc.l __str_STRING_C_26
    dc.b 0,0,0,48
    dc.l __str_STRING_C_27
    dc.b 0,0,0,49
    dc.l __str_STRING_C_28
    dc.b 0,0,0,64
    dc.l __str_STRING_C_29
    dc.b 0,0,0,65
    dc.l __str_STRING_C_30
    dc.b 0,0,0,66
    dc.l __str_STRING_C_31
    dc.b 0,0,0,67
    dc.l __str_STRING_C_32
    dc.b 0,0,0,80
    dc.l __str_STRING_C_33
    dc.b 0,0,0,25
    dc.l __str_STRING_C_34
    dc.b 0,0,0,28
    dc.l __str_STRING_C_35
    dc.b 0,0,0,29
    dc.l __str_STRING_C_36
    dc.b 0,0,0,30
    dc.l __str_STRING_C_37
    dc.b 0,0,0,89
    dc.l __str_STRING_C_38
    dc.b 0,0,0,84
    dc.l __str_STRING_C_39
    dc.b 0,0,0,26
    dc.l __str_STRING_C_40
    dc.b 0,0,0,27
    dc.l __str_STRING_C_41


    BSS

    even
__tu_s6_strtok_0_200_next:
    ds.b 4

