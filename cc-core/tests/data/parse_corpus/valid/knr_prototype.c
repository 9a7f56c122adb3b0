/* Declares f, returning int, with a bare name in its parentheses. */
int f(a);
