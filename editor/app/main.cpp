// TSLY4: the postcard layout editor.
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "tsly_start.h"

// Turns exceptions that leave RunTsly4 into a line on stderr and exit code 1. bad_alloc is caught
// before its base std::exception, or its handler would never run.
int main(int argc, char** argv) {
  try {
    return tsly::RunTsly4(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "TSLY4: out of memory\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "TSLY4: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "TSLY4: unexpected failure\n");
  }
  return 1;
}
