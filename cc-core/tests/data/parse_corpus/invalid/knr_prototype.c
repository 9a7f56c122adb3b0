int f(a);
