inc4 macro
 include \1
 endm
 rept 2
 inc4 "b.i"
 endr
