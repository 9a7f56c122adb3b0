int g(int, );
