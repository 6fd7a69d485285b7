#include <cstdio>

int main() {
  std::puts("Orv Desktop");
  return 0;
}
