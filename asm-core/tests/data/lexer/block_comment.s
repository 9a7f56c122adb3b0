; options dialect=gas
move.l /* a
b */ d0,d1 | comment
 // line comment
 x // y
