; options dialect=vasm
 move.w 1.w,d0
 dc.d 1.5,1e3,1e+
