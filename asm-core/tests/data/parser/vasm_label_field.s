; options dialect=vasm warn
TPF
EVEN
start
loop:: nop
