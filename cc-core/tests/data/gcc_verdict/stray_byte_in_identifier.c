/* A byte that is no character inside a name is a stray token. */
int abÿcd = 1;
