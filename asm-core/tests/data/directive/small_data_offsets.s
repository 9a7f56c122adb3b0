; options dialect=vasm
    xref __sda_base
    TEXT
_f:
    move.w _x+2-__sda_base(a6),d0
    move.l _y-4-__sda_base(a6),d1
    add.l _y+8-__sda_base(a6),d1
    move.b _y+4+1-__sda_base(a6),d2
    rts
    SECTION .sdata,DATA
_x: dc.l 1
_y: dc.l 2,3,4
