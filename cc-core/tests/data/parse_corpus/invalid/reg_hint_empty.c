void f(__reg("") int x);
