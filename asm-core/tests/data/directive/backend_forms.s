; options dialect=vasm
    xref _ext
    xref __sda_base
    .file 1 "src/m.c"
    TEXT

    xdef _alias
_alias = _f
    xdef _f
_f:
    .loc 1 3 0
    move.l _x-__sda_base(a6),d0
    add.l _y-__sda_base(a6),d0
    tst.l d0
    bt .L1
    bra .L1
.L1:
    jsr _ext
    lea __str_0,a0
    rts
LFE__f:
    weak _w
_w:
    rts

    .section .text.hot,"ax",@progbits

_hot:
    rts

    TEXT


    .section .rodata.str1.1,"aMS",@progbits,1

__str_0:
    dc.b 104,105,0


    .section .rodata,"a",@progbits

__str_1:
    dc.b 1,0,2,0


    DATA

    xdef _tab
    align 2
_tab:
    dc.l _f
    dc.b 0,0,0,12
    dc.l _ext+4294967292
_c:
    dc.b 7
    even
_h:
    dc.w 300


    SECTION .sdata,DATA

    xdef _x
    even
_x:
    dc.b 0,0,0,5
_y:
    dc.b 0,0,0,6


    BSS

    xdef _buf
    even
_buf:
    ds.b 16


    SECTION .sbss,BSS

    even
_z:
    ds.b 4


    .section .mybss,"aw",@nobits

    even
_own:
    ds.b 8

