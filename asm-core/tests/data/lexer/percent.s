; options dialect=vasm
x%2
x %01
x % 2
