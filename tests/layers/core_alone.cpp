// Linked with every object of a program's core and nothing but the shared
// layers: it links only while no pure piece reaches for the program's
// socket, terminal, console or files.
int main() { return 0; }
