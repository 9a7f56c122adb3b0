; options dialect=gas
 movel %d0,%a1
 0x1F 0b101 017 @17
