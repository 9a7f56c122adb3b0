/* a comment
   over two lines */
int ok;
foo x;
