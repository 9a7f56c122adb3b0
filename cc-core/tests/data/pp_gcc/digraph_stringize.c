#define S(x) #x
#define XS(x) S(x)
const char *d = S(<: :> <% %> %: %:%:);
int a<:2:> = <%1, 2%>;
const char *e = XS(<:);
