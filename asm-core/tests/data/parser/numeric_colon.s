; options dialect=vasm strict
1: 2: 3: nop
4:
