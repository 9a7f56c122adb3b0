; options dialect=vasm
 dc.l 'ABCD','ABCDE','it''s',''
 dc.b 'unterminated
