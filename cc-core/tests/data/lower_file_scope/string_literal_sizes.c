int four[sizeof (char[]){"abc"}];
int wide[sizeof (int[]){L"ab"}];
int braces[sizeof (char[]){'a', 'b'}];
_Static_assert(sizeof (char[]){"abc"} == 4, "braced string");
_Static_assert(sizeof (char[]){"abc"} == sizeof "abc", "as the plain string");
_Static_assert(sizeof four == 16, "bound from the braced string");
int f(void) { char buf[sizeof (char[]){"hello"}]; return sizeof buf + sizeof four; }
