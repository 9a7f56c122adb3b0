struct T { int a;
