; options dialect=vasm
 ab é
