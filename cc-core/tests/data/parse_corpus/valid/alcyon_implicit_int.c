/*
 * A line-buffer utility in the style of early ST sources built with the
 * Alcyon and Pure C compilers: no return types, old-style parameters,
 * storage classes standing alone and functions declared by name only.
 */

#define LINELEN 80
#define TABSTOP 8

static column;
static linecount, wordcount;
extern errno;
char linebuf[LINELEN + 1];

extern getch();
extern putch();
strlen();
int lookup(name);

static
expand(dst, src, max)
char *dst, *src;
{
	register i, n;

	n = 0;
	while (*src && n < max) {
		if (*src == '\t') {
			for (i = TABSTOP - (n % TABSTOP); i > 0 && n < max; i--)
				dst[n++] = ' ';
			src++;
		} else
			dst[n++] = *src++;
	}
	dst[n] = 0;
	return n;
}

count(s)
register char *s;
{
	static inword;
	auto words;

	words = 0;
	inword = 0;
	for (; *s; s++) {
		if (*s == ' ' || *s == '\t')
			inword = 0;
		else if (!inword) {
			inword = 1;
			words++;
		}
	}
	return words;
}

readline(buf, max)
char *buf;
{
	register c, n;
	unsigned u;

	for (n = 0; n < max && (c = getch()) != '\r'; n++)
		buf[n] = c;
	buf[n] = 0;
	u = n;
	return u;
}

main(argc, argv)
char **argv;
{
	char out[LINELEN * TABSTOP + 1];
	short len;

	while ((len = readline(linebuf, LINELEN)) > 0) {
		expand(out, linebuf, sizeof out - 1);
		wordcount += count(out);
		linecount++;
		column = len;
	}
	return argc > 1 ? wordcount : linecount;
}
