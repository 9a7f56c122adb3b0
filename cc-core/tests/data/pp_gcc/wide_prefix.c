#define L bad
#define u bad
#define U bad
#define u8 bad
int a = L'x'; const char *b = u8"c";
const void *c[] = { L"wide", u"a", U"b" };
int d = U'b' + u'c';
int e = L;
