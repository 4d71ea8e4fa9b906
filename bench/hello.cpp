// A C++ hello world, built as the programs are: what starting the C++ runtime costs, beside
// which startup_bench times the capture's start-up.
#include <iostream>

int main() { std::cout << "hello, world\n"; }
