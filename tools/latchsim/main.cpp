// latchsim: the simulated programmer's socket from the command line.
#include <iostream>

#include "tools/latchsim/latchsim_cli.h"

int main(int argc, char** argv) {
    return lw::latchsim_main(argc, argv, std::cout, std::cerr);
}
