#include <cstdio>

int main() {
  std::puts("vellumar");
  return 0;
}
