/*
 * Gives both sides of the kit boundary one shared table of function names, so that a lookup by
 * name and a library exporting those names can work from the same spelling; it holds names only,
 * no signatures and no calls.
 */
#pragma once
// What the program's binding of the TCC900 kit and the stand-in kit agree
// on: the kit's exports, by name, in the order the program binds them.
namespace tcc900 {

// Sizes the table below and has to change together with it: a count larger than the number of
// names still compiles and leaves null pointers at the end, while more names than the count is a
// compile error.
inline constexpr int kExportCount = 29;

// The position is part of the agreement: InitialiseDLL has index 0, GetDataPage index 19 and the
// last write function index 28. A name inserted in the middle shifts those after it, so code that
// pairs this table with another list by index has to move in step.
inline constexpr const char* kExportNames[kExportCount] = {"InitialiseDLL",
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

}  // namespace tcc900
