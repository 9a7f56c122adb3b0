int fine;
extern int y;

static int y;
