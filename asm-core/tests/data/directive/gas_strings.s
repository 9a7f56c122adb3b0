; options dialect=gas
# GNU escapes in strings, as GCC writes them: C letters, octal and hex
# bytes, an escaped quote and backslash; other bytes stand for themselves.
	.section	.rodata.str1.1,"aMS",@progbits,1
	.string	"say \"hi\"\n\t\303\251\\ \x41\0z"
	.ascii	"\b\f\r\v\q\1012"
