; options dialect=vasm
 0r1.5 0f1.5 0e15 0d2.5
