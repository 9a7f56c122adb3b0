static const int LEN = 3;
enum { WORDS = 2 };
struct Name { char text[LEN]; short pad[WORDS]; };
typedef struct { int cells[LEN * WORDS]; struct { char tag[LEN + 1]; } inner; } Table;
struct Name n;
Table t;
struct Name *pn;
int sizes(void) { return sizeof(struct Name) + sizeof(Table) + sizeof t.inner + sizeof pn->text; }
