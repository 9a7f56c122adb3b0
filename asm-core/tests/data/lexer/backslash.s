; options dialect=vasm
 move.l d0,\
 d1
 dc.b "a""b",\1,\@,\0 \x
 \