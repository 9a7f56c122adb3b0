; options dialect=gas
	.org	-18,0xff
	.byte	1
