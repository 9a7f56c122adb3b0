/* The library half of the project: a number doubled and written out. */
int twice(int x);
void format_number(char* text, int n);
