/* included by header_error.c */
int from_header;
struct H { int x : 99; };
