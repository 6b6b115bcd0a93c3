// The desktop program's entry point.
#include <cstdio>

int main() {
  std::fputs("quarnelle " QUARNELLE_VERSION "\n", stdout);
  return 0;
}
