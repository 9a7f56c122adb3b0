long area(int w, int h);
int scale8(int x);
