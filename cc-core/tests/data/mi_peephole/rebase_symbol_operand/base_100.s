;; register 3
;; symbol _tab
;; base 100
    move.l _tab,d0
    move.l _tab+100,d0
    move.l d1,_tab+32867
    move.l d1,_tab+32868
    move.l _tab-32668,d0
    move.l _tab-32669,d0
