; options dialect=vasm
 $1F $1G $1? $0x1F $[ $ x
 0FFh 10h 1bh 10$ 10$FF
