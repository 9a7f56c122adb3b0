int h(int, void);
