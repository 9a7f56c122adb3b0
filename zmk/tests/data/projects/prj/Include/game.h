/* Gives each C file including it a tentative integer definition. */
int level;
