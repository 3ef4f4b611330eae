// The smallest C++ process: the baseline a no-op installer run is compared
// with.
int main() { return 0; }
