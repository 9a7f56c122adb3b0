    xref ___mulsi3
    xref ___udivsi3
    xref _rig_write_c

    TEXT

_put_text:
    move.l a0,a0
    moveq #0,d1
.bb1:
    tst.b 0(a0,d1.l)
    beq .bb3
.bb2:
    move.l d1,d1
    add.l #1,d1
    move.l d1,d1
    bra .bb1
.bb3:
    move.l d1,d0
    move.l a0,a0
    jsr _rig_write_c
    rts
_put_hex32:
    link a5,#-12
    movem.l d2-d3,-(sp)
    move.l d0,d0
    lea.l -12(a5),a1
    moveq #7,d3
    move.l d0,d0
.bb1:
    tst.l d3
    blt .bb4
.bb2:
    lea.l __str_NARROW_VALUES_C_0,a0
    move.l #15,d2
    move.l d0,d1
    and.l d2,d1
    move.l d1,d1
    move.b 0(a0,d1.l),0(a1,d3.l)
    move.l d0,d0
    lsr.l #4,d0
.bb3:
    add.l #-1,d3
    move.l d0,d0
    bra .bb1
.bb4:
    move.l #0,d0
    and.l #255,d0
    move.b d0,8(a1)
    move.l a1,a0
    jsr _put_text
    movem.l (sp)+,d2-d3
    unlk a5
    rts
_show:
    move.l d0,-(a7)
    move.l a0,a0
    move.l a0,a0
    jsr _put_text
    lea.l __str_NARROW_VALUES_C_1,a0
    move.l a0,a0
    jsr _put_text
    move.l (a7)+,d0
    jsr _put_hex32
    lea.l __str_NARROW_VALUES_C_2,a0
    move.l a0,a0
    jsr _put_text
    rts
_show64:
    link a5,#0
    movem.l d2-d3,-(sp)
    move.l a0,a0
    move.l 8(a5),d2
    move.l 12(a5),d3
    move.l a0,a0
    jsr _put_text
    lea.l __str_NARROW_VALUES_C_1,a0
    move.l a0,a0
    jsr _put_text
    move.l d2,d2
    move.l d2,d0
    jsr _put_hex32
    move.l d3,d0
    jsr _put_hex32
    lea.l __str_NARROW_VALUES_C_2,a0
    move.l a0,a0
    jsr _put_text
    movem.l (sp)+,d2-d3
    unlk a5
    rts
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
    xdef _rig_main
_rig_main:
    jsr _main
    move.l d0,d0
    move.l d0,d0
    rts
_trunc_char:
    move.l d0,d0
    ext.w d0
    ext.l d0
    move.l d0,d0
    move.l d0,d0
    rts
_trunc_short:
    move.l d0,d0
    ext.l d0
    move.l d0,d0
    move.l d0,d0
    add.l #1,d0
    move.l d0,d0
    rts
_char_param:
    move.b d0,d0
    move.l d1,d1
    ext.w d0
    ext.l d0
    move.l d0,d0
    add.l d1,d0
    move.l d0,d0
    rts
_short_param:
    move.w d0,d0
    move.b d1,d1
    ext.l d0
    move.l d0,d0
    lsl.l #1,d0
    ext.w d1
    ext.l d1
    move.l d0,d0
    add.l d1,d0
    move.l d0,d0
    rts
_narrow_ret:
    move.l d0,d0
    move.l d0,d0
    muls.w #3,d0
    move.l d0,d0
    and.l #255,d0
    move.b d0,d0
    ext.w d0
    ext.l d0
    move.l d0,d0
    rts
_unsigned_trunc:
    move.l d0,d0
    move.l d0,d0
    and.l #255,d0
    move.l d0,d0
    rts
_step_short:
    move.l d0,d0
    move.l a0,a0
    move.w #1,d1
    add.w (a0),d1
    ext.l d1
    move.w d1,(a0)
    move.l d0,d0
    add.l d1,d0
    move.l d0,d0
    rts
_step_char:
    move.l d0,d0
    move.l a0,a0
    move.b #-1,d1
    add.b (a0),d1
    ext.w d1
    ext.l d1
    move.b d1,(a0)
    move.l d0,d0
    add.l d1,d0
    move.l d0,d0
    rts
_or_short:
    movem.l d2-d2,-(sp)
    move.l a0,a1
    lea.l _wide,a0
    move.l (a0),d0
    move.l 4(a0),d2
    move.w (a1),d0
    ext.l d0
    move.l d0,d1
    add.l d1,d1
    subx.l d1,d1
    move.l d0,d0
    or.l d2,d0
    move.l d0,d0
    ext.l d0
    move.w d0,(a1)
    cmpi.l #40179,d0
    sge d0
    and.l #1,d0
    move.l d0,d0
    movem.l (sp)+,d2-d2
    rts
_or_char:
    movem.l d2-d2,-(sp)
    move.l a0,a1
    lea.l _wide,a0
    move.l (a0),d0
    move.l 4(a0),d2
    move.b (a1),d0
    ext.w d0
    ext.l d0
    move.l d0,d1
    add.l d1,d1
    subx.l d1,d1
    move.l d0,d0
    eor.l d2,d0
    move.l d0,d0
    ext.w d0
    ext.l d0
    move.b d0,(a1)
    move.l d0,d0
    add.l #0,d0
    move.l d0,d0
    movem.l (sp)+,d2-d2
    rts
    xdef _main
_main:
    link a5,#-8
    movem.l d2-d3/a2-a4,-(sp)
    move.l #0,d2
    lea.l -4(a5),a4
    lea.l -8(a5),a3
    moveq #0,d3
    move.l d2,d2
.bb1:
    move.l #28,d0
    lsr.l #2,d0
    cmp.l d0,d2
    bcc .bb4
.bb2:
    lea.l _src,a0
    move.l d2,d2
    move.l d2,d0
    lsl.l #2,d0
    move.l 0(a0,d0.l),d3
    lea.l __str_NARROW_VALUES_C_3,a0
    move.l d3,d0
    jsr _trunc_char
    move.l d0,d0
    move.l d0,d0
    move.l d0,d0
    move.l a0,a0
    jsr _show
    lea.l __str_NARROW_VALUES_C_4,a0
    move.l d3,d0
    jsr _trunc_short
    move.l d0,d0
    move.l d0,d0
    move.l d0,d0
    move.l a0,a0
    jsr _show
    lea.l __str_NARROW_VALUES_C_5,a0
    moveq.l #0,d0
    move.b d3,d0
    move.l d0,d0
    move.l #1000,d1
    jsr _char_param
    move.l d0,d0
    move.l d0,d0
    move.l d0,d0
    move.l a0,a0
    jsr _show
    lea.l __str_NARROW_VALUES_C_6,a0
    moveq.l #0,d0
    move.w d3,d0
    move.l d3,d1
    asr.l #4,d1
    move.l d1,d1
    and.l #255,d1
    move.l d0,d0
    move.l d1,d1
    jsr _short_param
    move.l d0,d0
    move.l d0,d0
    move.l d0,d0
    move.l a0,a0
    jsr _show
    lea.l __str_NARROW_VALUES_C_7,a0
    move.l d3,d0
    jsr _narrow_ret
    move.l d0,d0
    ext.w d0
    ext.l d0
    move.l d0,d0
    move.l d0,d0
    add.l #0,d0
    move.l d0,d0
    move.l d0,d0
    move.l a0,a0
    jsr _show
    lea.l __str_NARROW_VALUES_C_8,a0
    move.l d3,d0
    jsr _unsigned_trunc
    move.l d0,d0
    move.l d0,d0
    move.l d0,d0
    move.l a0,a0
    jsr _show
    move.w d3,(a4)
    move.b d3,(a3)
    lea.l __str_NARROW_VALUES_C_9,a1
    move.l d3,d0
    move.l a4,a0
    jsr _step_short
    move.l d0,d0
    move.l d0,d0
    move.l d0,d0
    move.l a1,a0
    jsr _show
    lea.l __str_NARROW_VALUES_C_10,a1
    move.l d3,d0
    move.l a3,a0
    jsr _step_char
    move.l d0,d0
    move.l d0,d0
    move.l d0,d0
    move.l a1,a0
    jsr _show
    lea.l __str_NARROW_VALUES_C_11,a2
    move.l a4,a0
    jsr _or_short
    move.l d0,d0
    move.l d0,d0
    move.l d0,d0
    move.l a2,a0
    jsr _show
    lea.l __str_NARROW_VALUES_C_12,a2
    move.l a3,a0
    jsr _or_char
    move.l d0,d0
    move.l d0,d0
    move.l d0,d0
    move.l a2,a0
    jsr _show
.bb3:
    move.l d2,d2
    add.l #1,d2
    move.l d3,d3
    move.l d2,d2
    bra .bb1
.bb4:
    move.l #0,d2
    move.l d2,d2
.bb5:
    move.l #4,d0
    cmp.l d0,d2
    bcc .bb8
.bb6:
    lea.l __str_NARROW_VALUES_C_13,a1
    lea.l _bytes,a0
    move.l d2,d2
    move.b 0(a0,d2.l),d0
    ext.w d0
    ext.l d0
    move.l d0,d0
    lsl.l #1,d0
    move.l d0,d0
    move.l d0,d0
    move.l a1,a0
    jsr _show
.bb7:
    move.l d2,d2
    add.l #1,d2
    move.l d2,d2
    bra .bb5
.bb8:
    move.l #0,d2
    move.l d2,d2
.bb9:
    move.l #4,d0
    cmp.l d0,d2
    bcc .bb12
.bb10:
    lea.l __str_NARROW_VALUES_C_14,a1
    lea.l _words,a0
    move.l d2,d2
    move.l d2,d0
    add.l d0,d0
    move.w 0(a0,d0.l),d0
    ext.l d0
    lea.l _words,a0
    move.l #1,d3
    move.l d2,d1
    add.l d3,d1
    move.l #3,d3
    move.l d1,d1
    and.l d3,d1
    move.l d1,d1
    move.l d1,d1
    add.l d1,d1
    move.w 0(a0,d1.l),d1
    ext.l d1
    move.l d0,d0
    add.l d1,d0
    move.l d0,d0
    move.l d0,d0
    move.l a1,a0
    jsr _show
.bb11:
    move.l d2,d2
    add.l #1,d2
    move.l d2,d2
    bra .bb9
.bb12:
    move.l #0,d0
    movem.l (sp)+,d2-d3/a2-a4
    unlk a5
    rts

    .section .rodata.str1.1,"aMS",@progbits,1

__str_NARROW_VALUES_C_0:
    dc.b 48,49,50,51,52,53,54,55,56,57,97,98,99,100,101,102,0
__str_NARROW_VALUES_C_8:
    dc.b 117,110,115,105,103,110,101,100,95,116,114,117,110,99,0
__str_NARROW_VALUES_C_6:
    dc.b 115,104,111,114,116,95,112,97,114,97,109,0
__str_NARROW_VALUES_C_4:
    dc.b 116,114,117,110,99,95,115,104,111,114,116,0
__str_NARROW_VALUES_C_5:
    dc.b 99,104,97,114,95,112,97,114,97,109,0
__str_NARROW_VALUES_C_7:
    dc.b 110,97,114,114,111,119,95,114,101,116,0
__str_NARROW_VALUES_C_9:
    dc.b 115,116,101,112,95,115,104,111,114,116,0
__str_NARROW_VALUES_C_3:
    dc.b 116,114,117,110,99,95,99,104,97,114,0
__str_NARROW_VALUES_C_10:
    dc.b 115,116,101,112,95,99,104,97,114,0
__str_NARROW_VALUES_C_11:
    dc.b 111,114,95,115,104,111,114,116,0
__str_NARROW_VALUES_C_12:
    dc.b 111,114,95,99,104,97,114,0
__str_NARROW_VALUES_C_13:
    dc.b 98,121,116,101,0
__str_NARROW_VALUES_C_14:
    dc.b 119,111,114,100,0
__str_NARROW_VALUES_C_2:
    dc.b 10,0
__str_NARROW_VALUES_C_1:
    dc.b 32,0


    DATA

    even
_src:
    dc.b 0,0,1,251,0,0,1,127,0,0,1,128,255,255,255,255
    dc.b 18,52,86,120,0,0,128,0,0,0,127,255
    even
_bytes:
    dc.b 251,127,128,0
    even
_words:
    dc.b 254,212,127,255,128,0,0,1
    even
_wide:
    dc.b 71,29,253,148,117,151,166,30

