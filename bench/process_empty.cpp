// The floor of process_bench: a C++ program that does nothing, built with the same flags.
int main() { return 0; }
