; options dialect=vasm
 move.l d0,d1 move.l d2,d3
