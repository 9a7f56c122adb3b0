; options dialect=devpac3
	dc.b	"Hello, world",13,10,0
	dc.b	'it''s',0
	even
	dc.w	"ab"
	dc.l	"abcd"
	dcb.b	5,'*'
	ds.b	3
	even
	dc.l	1,-1,$ffffffff
	cnop	0,4
	dc.l	end-*
end:
