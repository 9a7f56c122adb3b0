    xref ___divdi3
    xref ___divsi3
    xref ___moddi3
    xref ___modsi3
    xref ___mulsi3
    xref ___udivsi3
    xref ___umodsi3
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
    lea -12(a7),a7
    movem.l d2-d3,-(sp)
    move.l d0,d0
    lea.l 8(a7),a1
    moveq #7,d3
    move.l d0,d0
.bb1:
    tst.l d3
    blt .bb4
.bb2:
    lea.l __str_BITS_BYTES_C_0,a0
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
    lea 12(a7),a7
    rts
_show:
    move.l d0,-(a7)
    move.l a0,a0
    move.l a0,a0
    jsr _put_text
    lea.l __str_BITS_BYTES_C_1,a0
    move.l a0,a0
    jsr _put_text
    move.l (a7)+,d0
    jsr _put_hex32
    lea.l __str_BITS_BYTES_C_2,a0
    move.l a0,a0
    jsr _put_text
    rts
_show64:
    movem.l d2-d3,-(sp)
    move.l a0,a0
    move.l 12(a7),d2
    move.l 16(a7),d3
    move.l a0,a0
    jsr _put_text
    lea.l __str_BITS_BYTES_C_1,a0
    move.l a0,a0
    jsr _put_text
    move.l d2,d2
    move.l d2,d0
    jsr _put_hex32
    move.l d3,d0
    jsr _put_hex32
    lea.l __str_BITS_BYTES_C_2,a0
    move.l a0,a0
    jsr _put_text
    movem.l (sp)+,d2-d3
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
    bra _main
_rotl:
    move.l d0,d0
    move.l d1,d1
    move.l d0,d0
    rol.l d1,d0
    move.l d0,d0
    rts
_rotr:
    movem.l d2-d3,-(sp)
    move.l d0,d2
    move.l d1,d3
    move.l d2,d0
    lsr.l d3,d0
    move.l #32,d1
    sub.l d3,d1
    move.l d2,d2
    lsl.l d1,d2
    move.l d0,d0
    or.l d2,d0
    move.l d0,d0
    movem.l (sp)+,d2-d3
    rts
_rotl16:
    movem.l d2-d3,-(sp)
    move.w d0,d2
    move.l d1,d3
    move.w d2,d0
    and.l #65535,d0
    move.l d0,d0
    lsl.l d3,d0
    move.w d2,d1
    and.l #65535,d1
    move.l #16,d2
    sub.l d3,d2
    move.l d1,d1
    asr.l d2,d1
    move.l d0,d0
    or.l d1,d0
    move.l d0,d0
    and.l #65535,d0
    move.w d0,d0
    movem.l (sp)+,d2-d3
    rts
_bswap32:
    movem.l d2-d3,-(sp)
    move.l d0,d1
    move.l d1,d0
    clr.w d0
    swap d0
    lsr.w #8,d0
    move.l d1,d2
    lsr.l #8,d2
    move.l #65280,d3
    move.l d2,d2
    and.l d3,d2
    move.l d0,d0
    or.l d2,d0
    move.l d1,d2
    lsl.l #8,d2
    move.l #16711680,d3
    move.l d2,d2
    and.l d3,d2
    move.l d0,d0
    or.l d2,d0
    move.l d1,d1
    lsl.w #8,d1
    swap d1
    clr.w d1
    move.l d0,d0
    or.l d1,d0
    move.l d0,d0
    movem.l (sp)+,d2-d3
    rts
_bswap16:
    move.w d0,d1
    move.w d1,d0
    and.l #65535,d0
    move.l d0,d0
    asr.l #8,d0
    move.w d1,d1
    and.l #65535,d1
    move.l d1,d1
    lsl.l #8,d1
    move.l d0,d0
    or.l d1,d0
    move.l d0,d0
    and.l #65535,d0
    move.w d0,d0
    rts
_bits:
    movem.l d2-d3,-(sp)
    move.l d0,d2
    move.l #1,d1
    move.l d2,d0
    and.l d1,d0
    bne .bb1
.bb2:
    moveq #0,d3
.bb3:
    move.l #128,d1
    move.l d2,d0
    and.l d1,d0
    bne .bb4
.bb5:
    move.l d3,d3
.bb6:
    move.l #256,d1
    move.l d2,d0
    and.l d1,d0
    bne .bb7
.bb8:
    move.l d3,d3
.bb9:
    move.l #32768,d1
    move.l d2,d0
    and.l d1,d0
    bne .bb11
.bb10:
    move.l d3,d3
    add.l #8,d3
    move.l d3,d3
    bra .bb12
.bb11:
    move.l d3,d3
.bb12:
    move.l #65536,d1
    move.l d2,d0
    and.l d1,d0
    bne .bb13
.bb14:
    move.l d3,d3
.bb15:
    btst #31,d2
    bne .bb16
.bb17:
    move.l d3,d3
.bb18:
    move.l d3,d0
    movem.l (sp)+,d2-d3
    rts
.bb16:
    move.l d3,d3
    add.l #32,d3
    move.l d3,d3
    bra .bb18
.bb13:
    move.l d3,d3
    add.l #16,d3
    move.l d3,d3
    bra .bb15
.bb7:
    move.l d3,d3
    add.l #4,d3
    move.l d3,d3
    bra .bb9
.bb4:
    move.l d3,d3
    add.l #2,d3
    move.l d3,d3
    bra .bb6
.bb1:
    move.l #0,d3
    add.l #1,d3
    move.l d3,d3
    bra .bb3
_load_be:
    move.l a0,a0
    move.l #0,d0
    move.b (a0),d0
    lsl.l #8,d0
    move.b 1(a0),d0
    lsl.l #8,d0
    move.b 2(a0),d0
    lsl.l #8,d0
    move.b 3(a0),d0
    move.l d0,d0
    rts
    xdef _main
_main:
    movem.l d2-d7/a2-a6,-(sp)
    lea -24(sp),sp
    lea.l __tu_s4_main_0_99_vals,a5
    lea.l __tu_s4_main_0_100_nums,a6
    lea.l __tu_s4_main_0_101_dens,a4
    lea.l __str_BITS_BYTES_C_3,a3
    lea.l 16(a7),a2
    clr.l (a2)
    clr.l 4(a2)
    move.l #97,d0
    and.l #255,d0
    move.b d0,(a2)+
    move.l #98,d0
    and.l #255,d0
    move.b d0,(a2)+
    move.l #99,d0
    and.l #255,d0
    move.b d0,(a2)+
    lea.l -3(a2),a2
    move.l #4660,d0
    and.l #65535,d0
    move.w d0,4(a2)
    move.l #100,d0
    and.l #255,d0
    move.b d0,6(a2)
    move.l #0,d4
    moveq #0,d0
    move.l d4,d4
.bb1:
    move.l #8,d0
    cmp.l d0,d4
    bcc .bb4
.bb2:
    move.l d4,d4
    move.l d4,d0
    lsl.l #2,d0
    move.l 0(a5,d0.l),d3
    lea.l __str_BITS_BYTES_C_4,a0
    move.l d3,d0
    move.l #1,d1
    jsr _rotl
    move.l d0,d2
    move.l d3,d0
    move.l #3,d1
    jsr _rotr
    move.l d0,d0
    move.l d2,d2
    eor.l d0,d2
    move.l d3,d0
    move.l #8,d1
    jsr _rotl
    move.l d0,d0
    move.l d2,d2
    eor.l d0,d2
    move.l d3,d0
    move.l #16,d1
    jsr _rotr
    move.l d0,d0
    move.l d2,d2
    eor.l d0,d2
    move.l d3,d0
    move.l #31,d1
    jsr _rotl
    move.l d0,d0
    move.l d2,d2
    eor.l d0,d2
    move.l d2,d0
    move.l a0,a0
    jsr _show
    lea.l __str_BITS_BYTES_C_5,a0
    moveq.l #0,d0
    move.w d3,d0
    move.l d0,d0
    move.l #4,d1
    jsr _rotl16
    move.l d0,d2
    move.l d3,d0
    clr.w d0
    swap d0
    move.l d0,d0
    and.l #65535,d0
    move.l d0,d0
    move.l #9,d1
    jsr _rotl16
    move.l d0,d0
    move.w d0,d0
    swap d0
    move.w d2,d0
    move.l d0,d0
    move.l a0,a0
    jsr _show
    lea.l __str_BITS_BYTES_C_6,a0
    move.l d3,d0
    jsr _bswap32
    move.l d0,d2
    moveq.l #0,d0
    move.w d3,d0
    move.l d0,d0
    jsr _bswap16
    move.l d0,d0
    move.w d0,d0
    and.l #65535,d0
    move.l d2,d2
    eor.l d0,d2
    move.l d2,d0
    move.l a0,a0
    jsr _show
    lea.l __str_BITS_BYTES_C_7,a0
    move.l d3,d0
    jsr _bits
    move.l d0,d0
    move.l d0,d0
    move.l d0,d0
    move.l a0,a0
    jsr _show
.bb3:
    move.l d4,d4
    add.l #1,d4
    move.l d4,d4
    bra .bb1
.bb4:
    move.l #0,d2
    move.l d2,d2
.bb5:
    move.l #12,d0
    cmp.l d0,d2
    bcc .bb8
.bb6:
    lea.l __str_BITS_BYTES_C_8,a1
    lea.l _buf,a0
    move.l d2,d2
    move.l d2,d0
    lea.l 0(a0,d0.l),a0
    move.l a0,a0
    jsr _load_be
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
    move.l #12,d0
    cmp.l d0,d2
    bcc .bb12
.bb10:
    lea.l __str_BITS_BYTES_C_9,a0
    move.l d2,d2
    move.b 0(a3,d2.l),d0
    ext.w d0
    ext.l d0
    move.l #1,d3
    move.l d2,d1
    add.l d3,d1
    move.b 0(a3,d1.l),d1
    ext.w d1
    ext.l d1
    move.l d1,d1
    lsl.l #8,d1
    move.l d0,d0
    or.l d1,d0
    move.l d0,d0
    move.l a0,a0
    jsr _show
.bb11:
    move.l d2,d2
    add.l #1,d2
    move.l d2,d2
    bra .bb9
.bb12:
    lea.l _buf,a1
    lea.l _buf,a0
    moveq.l #0,d0
    move.b 3(a0),d0
    move.l d0,d0
    add.l #1,d0
    move.b d0,3(a1)
    lea.l _buf,a1
    lea.l _buf,a0
    moveq.l #0,d0
    move.b 4(a0),d0
    move.l d0,d0
    sub.l #1,d0
    move.b d0,4(a1)
    lea.l __str_BITS_BYTES_C_10,a1
    lea.l _buf,a0
    lea.l 2(a0),a0
    move.l a0,a0
    jsr _load_be
    move.l d0,d1
    lea.l _buf,a0
    lea.l 3(a0),a0
    move.l a0,a0
    jsr _load_be
    move.l d0,d0
    move.l d1,d1
    eor.l d0,d1
    move.l d1,d0
    move.l a1,a0
    jsr _show
    move.b 1(a2),d0
    ext.w d0
    ext.l d0
    move.b 2(a2),d1
    ext.w d1
    ext.l d1
    move.l d0,d0
    add.l d1,d0
    move.b d0,1(a2)
    move.w 4(a2),d0
    ext.l d0
    move.b 6(a2),d1
    ext.w d1
    ext.l d1
    move.l d0,d0
    add.l d1,d0
    move.w d0,4(a2)
    lea.l __str_BITS_BYTES_C_11,a0
    move.b (a2),d0
    ext.w d0
    ext.l d0
    move.b 1(a2),d1
    ext.w d1
    ext.l d1
    move.l d1,d1
    lsl.l #8,d1
    move.l d0,d0
    or.l d1,d0
    move.w 4(a2),d1
    move.l d1,d1
    and.l #65535,d1
    move.l d1,d1
    swap d1
    clr.w d1
    move.l d0,d0
    or.l d1,d0
    move.l d0,d0
    move.l a0,a0
    jsr _show
    move.l #0,d7
    moveq #0,d6
    moveq #0,d5
    moveq #0,d4
    moveq #0,d3
    moveq #0,d0
    move.l d7,d7
.bb13:
    move.l #11,d0
    cmp.l d0,d7
    bcc .bb16
.bb14:
    move.l #0,d2
    move.l d6,d6
    move.l d5,d5
    move.l d4,d4
    move.l d3,d3
    move.l d2,d2
.bb17:
    move.l #9,d0
    cmp.l d0,d2
    bcs .bb18
.bb20:
.bb15:
    move.l d7,d7
    add.l #1,d7
    move.l d6,d6
    move.l d5,d5
    move.l d4,d4
    move.l d3,d3
    move.l d7,d7
    bra .bb13
.bb18:
    move.l d7,d7
    move.l d7,d0
    lsl.l #2,d0
    move.l 0(a6,d0.l),d0
    move.l d2,d2
    move.l d2,d1
    lsl.l #2,d1
    move.l 0(a4,d1.l),d1
    move.l d0,d0
    move.l d1,d1
    jsr ___divsi3
    move.l d0,d3
    move.l d7,d7
    move.l d7,d0
    lsl.l #2,d0
    move.l 0(a6,d0.l),d0
    move.l d2,d2
    move.l d2,d1
    lsl.l #2,d1
    move.l 0(a4,d1.l),d1
    move.l d0,d0
    move.l d1,d1
    jsr ___modsi3
    move.l d0,d4
    move.l d7,d7
    move.l d7,d0
    lsl.l #2,d0
    move.l 0(a6,d0.l),d0
    move.l d0,d0
    move.l d2,d2
    move.l d2,d1
    lsl.l #2,d1
    move.l 0(a4,d1.l),d1
    move.l d1,d1
    move.l d0,d0
    move.l d1,d1
    jsr ___udivsi3
    move.l d0,d5
    move.l d7,d7
    move.l d7,d0
    lsl.l #2,d0
    move.l 0(a6,d0.l),d0
    move.l d0,d0
    move.l d2,d2
    move.l d2,d1
    lsl.l #2,d1
    move.l 0(a4,d1.l),d1
    move.l d1,d1
    move.l d0,d0
    move.l d1,d1
    jsr ___umodsi3
    move.l d0,d6
    lea.l __str_BITS_BYTES_C_12,a0
    move.l d3,d3
    move.l d4,d4
    move.l d4,d1
    swap d1
    clr.w d1
    move.l d3,d0
    eor.l d1,d0
    move.l d0,d0
    move.l a0,a0
    jsr _show
    lea.l __str_BITS_BYTES_C_13,a0
    move.l #3,d1
    move.l d6,d0
    move.l d1,d1
    jsr ___mulsi3
    move.l d0,d1
    move.l d5,d0
    add.l d1,d0
    move.l d0,d0
    move.l a0,a0
    jsr _show
.bb19:
    move.l d2,d2
    add.l #1,d2
    move.l d6,d6
    move.l d5,d5
    move.l d4,d4
    move.l d3,d3
    move.l d2,d2
    bra .bb17
.bb16:
    lea.l 8(a7),a0
    move.l #19088743,(a0)
    lea.l 8(a7),a0
    move.l #-1985229329,4(a0)
    move.l #-12345,d1
    move.l #-1,d0
    lea.l (a7),a0
    move.l d0,(a0)
    lea.l (a7),a0
    move.l d1,4(a0)
    lea.l __str_BITS_BYTES_C_14,a1
    lea.l 8(a7),a0
    move.l (a0),d2
    lea.l 8(a7),a0
    move.l 4(a0),d3
    lea.l (a7),a0
    move.l (a0),d0
    lea.l (a7),a0
    move.l 4(a0),d1
    move.l d2,d2
    move.l d3,d3
    move.l d0,d0
    move.l d1,d1
    jsr ___divdi3
    move.l d0,d0
    move.l d1,d1
    move.l d1,-(a7)
    move.l d0,-(a7)
    move.l a1,a0
    jsr _show64
    lea 8(a7),a7
    lea.l __str_BITS_BYTES_C_15,a1
    lea.l 8(a7),a0
    move.l (a0),d2
    lea.l 8(a7),a0
    move.l 4(a0),d3
    lea.l (a7),a0
    move.l (a0),d0
    lea.l (a7),a0
    move.l 4(a0),d1
    move.l d2,d2
    move.l d3,d3
    move.l d0,d0
    move.l d1,d1
    jsr ___moddi3
    move.l d0,d0
    move.l d1,d1
    move.l d1,-(a7)
    move.l d0,-(a7)
    move.l a1,a0
    jsr _show64
    lea 8(a7),a7
    move.l #0,d0
    lea 24(sp),sp
    movem.l (sp)+,d2-d7/a2-a6
    rts

    .section .rodata.str1.1,"aMS",@progbits,1

__str_BITS_BYTES_C_0:
    dc.b 48,49,50,51,52,53,54,55,56,57,97,98,99,100,101,102,0
__str_BITS_BYTES_C_3:
    dc.b 111,100,100,32,97,110,100,32,101,118,101,110,0
__str_BITS_BYTES_C_11:
    dc.b 112,97,99,107,101,100,0
__str_BITS_BYTES_C_6:
    dc.b 98,115,119,97,112,0
__str_BITS_BYTES_C_14:
    dc.b 100,105,118,54,52,0
__str_BITS_BYTES_C_15:
    dc.b 114,101,109,54,52,0
__str_BITS_BYTES_C_5:
    dc.b 114,111,116,49,54,0
__str_BITS_BYTES_C_7:
    dc.b 98,105,116,115,0
__str_BITS_BYTES_C_8:
    dc.b 108,111,97,100,0
__str_BITS_BYTES_C_13:
    dc.b 117
__str_BITS_BYTES_C_12:
    dc.b 100,105,118,0
__str_BITS_BYTES_C_10:
    dc.b 98,117,102,0
__str_BITS_BYTES_C_9:
    dc.b 108,105,116,0
__str_BITS_BYTES_C_4:
    dc.b 114,111,116,0
__str_BITS_BYTES_C_2:
    dc.b 10,0
__str_BITS_BYTES_C_1:
    dc.b 32,0


    DATA

    even
__tu_s4_main_0_99_vals:
    dc.b 0,0,0,0,0,0,0,1,0,0,0,128,0,0,128,0
    dc.b 18,52,86,120,255,255,255,255,128,0,0,1,0,255,0,255
    even
__tu_s4_main_0_100_nums:
    dc.b 0,0,0,0,0,0,0,1,255,255,255,255,0,0,0,7
    dc.b 255,255,255,249,0,0,0,100,255,255,255,156,0,0,127,255
    dc.b 255,255,128,0,0,1,0,0,127,255,255,255
    even
__tu_s4_main_0_101_dens:
    dc.b 0,0,0,1,255,255,255,255,0,0,0,3,255,255,255,253
    dc.b 0,0,0,7,0,0,0,10,0,0,1,0,255,255,128,0
    dc.b 0,0,255,255
    even
_buf:
    dc.b 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16

