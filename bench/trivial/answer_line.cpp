// The floor of the start-up benchmark: a C++ program that reads one line and answers it, with
// nothing linked but the standard library.
#include <iostream>
#include <string>

int main() {
  std::string line;
  if (!std::getline(std::cin, line)) return 1;
  std::cout << "{\"answer\":" << line.size() << "}" << std::endl;
  return 0;
}
