; options dialect=vasm
* star comment
 move.l d0,d1 ; comment
{ brace comment
 x *
