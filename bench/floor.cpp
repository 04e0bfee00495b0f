// The floor for a process start: a C++ program that prints one line, built
// with the same compiler, flags and runtime linking as velmo-cli.
#include <iostream>

int main() {
    std::cout << "0.1.2\n";
    return 0;
}
