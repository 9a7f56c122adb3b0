int x;
/* this comment never ends
int y;
