#include "host/run.h"

// The program reads no command-line options.
int main() {
    return kelo::run();
}
