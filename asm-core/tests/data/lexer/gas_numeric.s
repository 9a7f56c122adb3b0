; options dialect=gas
1: nop
lab: 1: 2: nop
 nop 1:
 bra 1b
 bra 1f
 1bar
 .1b
010: 010b 010f 017
