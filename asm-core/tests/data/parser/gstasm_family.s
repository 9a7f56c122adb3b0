; options dialect=gstasm warn
	bss
	comment	this is text
	section	code
