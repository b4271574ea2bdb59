// A layer linked alone, every object of it, with only the layers below it
// that it may use: it links only if no unit of it calls anything above.
int main() { return 0; }
