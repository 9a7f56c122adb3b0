;; register 2
;; symbol _tab
;; base 0
    move.l _tab+8,d0
    move.l _tab,d0
    move.l d1,_tab-32768
    move.l d1,_tab+32767
    move.l _tab+32768,d0
    move.l _tab+40000,d0
    move.l _other,d0
    move.l _tab+4,_tab+12
    add.w _tab+2,d3
