#pragma once
// TCC900: the stand-in kit of the TCC900 counting card. It exports the 29
// functions the program binds, by these names, over the first simulated card
// registered under tcc900::kInterfaceGuid. Every function returns a status
// byte (0 success; TCC900Wire.h lists the others), except CheckAcquiring,
// which is non-zero while the card acquires. Safe to call from several
// threads at once.
#include <cstdint>

#include "sim/tcc900/TCC900Wire.h"

using TCC900_Status = uint8_t;
using tagTCC900STOPMODE = tcc900::StopMode;
using tagTCC900CFD = tcc900::Cfd;

// The export names, in the order the program binds them.
inline constexpr const char* kTCC900ExportNames[29] = {"InitialiseDLL",
                                                       "StartAcquisition",
                                                       "StopAcquisition",
                                                       "EraseData",
                                                       "SetTimeRangeIndex",
                                                       "SetDelayIndex",
                                                       "SetNumChansIndex",
                                                       "SetStopMode",
                                                       "SetTACDAC",
                                                       "SetTACTiming",
                                                       "SetCFDParams",
                                                       "SetInputFreqDividers",
                                                       "SetCounterFreqDividers",
                                                       "SetDither",
                                                       "SetADCs",
                                                       "SetReverseData",
                                                       "SetTestMode",
                                                       "SetTimeAveraging",
                                                       "CheckAcquiring",
                                                       "GetDataPage",
                                                       "GetSignalRates",
                                                       "ReadFRAMTACOffsetAdjustValue",
                                                       "ReadFRAMDelayValue",
                                                       "ReadFRAMTACDACValue",
                                                       "ReadFRAMCFDThresOffsetValue",
                                                       "WriteFRAMTACOffsetAdjustValue",
                                                       "WriteFRAMDelayValue",
                                                       "WriteFRAMTACDACValue",
                                                       "WriteFRAMCFDThresOffsetValue"};
