// latchsim, the command-line tool for the simulated programmer's socket: insert and
// remove parts, look at what they hold, set the card's DIP switches, inject faults,
// and read what the last program run left on the socket's pins and in its fault log.
#pragma once
#include <ostream>

namespace lw {

// Exit statuses of latchsim.
constexpr int kLatchsimOk = 0;
constexpr int kLatchsimUsage = 1;
constexpr int kLatchsimStateError = 2;

// Runs one latchsim command line against the store in store_dir().
int latchsim_main(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace lw
