int f( { return ; }
struct { int a b; };
void g(void) { x = ; if ( ) ; for (;; }
int h(void) { return 1 +; }
