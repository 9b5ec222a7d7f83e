// Linked dynamically, unlike velkin: it needs the target's loader and libc.
#include <cstdio>

int main() { return std::puts("dynamic control ran") < 0 ? 1 : 0; }
