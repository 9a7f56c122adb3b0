#line 100 "renamed.c"
int a
int b;
