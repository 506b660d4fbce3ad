#pragma once
// TCC900: the stand-in kit of the TCC900 counting card. It exports the 29
// functions the program binds, by the names of libs/tcc900/TCC900Wire.h,
// over the first simulated card registered under tcc900::kInterfaceGuid.
// Every function returns a status
// byte (0 success; TCC900Wire.h lists the others), except CheckAcquiring,
// which is non-zero while the card acquires. Safe to call from several
// threads at once.
#include <cstdint>

#include "libs/tcc900/TCC900Wire.h"
#include "sim/tcc900/TCC900CardPort.h"

using TCC900_Status = uint8_t;
using tagTCC900STOPMODE = tcc900::StopMode;
using tagTCC900CFD = tcc900::Cfd;
