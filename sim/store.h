// The persisted simulated socket: which part is in it, the part's memories and
// non-volatile state, the card's DIP-switch settings, the injected faults, and what the
// last program run left behind (socket pins and fault log). It lives in a directory of
// its own: a readable socket.ini, one raw binary image per memory, lastrun.ini, and the
// lock that a running program holds.
#pragma once

#include "sim/store/ini.h"        // INI text and the value forms latchsim shares
#include "sim/store/last_run.h"   // lastrun.ini
#include "sim/store/session.h"    // one program run's tie to the store
#include "sim/store/socket_ini.h" // socket.ini: load, save, a change by latchsim
#include "sim/store/state_dir.h"  // the directory, its files and its lock
