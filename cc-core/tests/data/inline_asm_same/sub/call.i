inc3 macro
 include \1
 endm
 inc3 "b.i"
