int ok;
foo(1);
