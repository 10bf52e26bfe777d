#include "run.hpp"

// Hands everything to run() and exits with status zero when it returns.
int main() {
  varnel::shell::run();
  return 0;
}
