; the first included file: an equate, data and a macro
inc_val equ 7
 dc.w 5
inc_mac macro
 dc.b \1,\1+1
 endm
