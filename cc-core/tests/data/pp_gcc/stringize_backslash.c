#define S(x) #x
S(x \) S(\) S(a\\) S("\\") S('\\')
S(a \ b)
