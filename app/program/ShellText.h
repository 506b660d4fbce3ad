/*
 * Gives names to the numeric keys of the shell's message texts and holds the device start-up
 * messages as plain literals. A caller hands an id to res::LoadString and shows the string it gets
 * back, as RunEnd does for its question after a pre-scan. A literal needs no lookup, though some
 * carry %s places to fill first. The ids are listed a second time in one array, so that code can
 * walk them and compare them with the string table.
 */
#pragma once
// String-table ids the shell asks for, and its texts without an id.
#include <array>
#include <cstdint>

namespace program {

namespace text {
// The value is the key the text is looked up by, so a number changed here must change in the
// string table too. A new id also has to be added to kAll by hand: the compiler does not notice
// one left out.
inline constexpr uint32_t kOleError = 100;
inline constexpr uint32_t kEasyMeasurement = 1100;
inline constexpr uint32_t kLifetimeMeasurement = 1101;
inline constexpr uint32_t kAnisotropyEasyMeasurement = 1110;
inline constexpr uint32_t kAnisotropyMeasurement = 1111;
inline constexpr uint32_t kPause = 10000;
inline constexpr uint32_t kResume = 10001;
inline constexpr uint32_t kCannotCloseWhileMeasuring = 11000;
inline constexpr uint32_t kDataReadFailed = 11004;
inline constexpr uint32_t kDirectoryNotFound = 11005;
inline constexpr uint32_t kLightSourceIntegrationFailed = 11007;
inline constexpr uint32_t kSameNameExists = 11008;
inline constexpr uint32_t kTeachingFilesFailed = 11012;
inline constexpr uint32_t kExternalTimingMissing = 11013;
inline constexpr uint32_t kNoTriggerInput = 11014;
inline constexpr uint32_t kFailInit = 11015;
inline constexpr uint32_t kFileOpenFilter = 12008;
inline constexpr uint32_t kIrfOverwrite = 13001;
inline constexpr uint32_t kNothingInput = 13007;
inline constexpr uint32_t kPreScan = 13023;
// RunEnd::ContinueSeries asks this with Yes and No buttons after a pre-scan that neither failed
// nor was stopped. Yes sets the scan flags to 0 and 1 and begins another spectrum measurement; No
// lets the run end, so the wording must keep Yes as the answer that goes on.
inline constexpr uint32_t kSampleAfterPreScan = 13024;
inline constexpr uint32_t kShutterAutomatic = 13026;
// The list is not in numeric order: 13008 stands after 13026. Search all of it before choosing a
// number, since two constants with the same value compile without complaint.
inline constexpr uint32_t kAlreadyStarted = 13008;
inline constexpr uint32_t kUpdateLifetimeWithIrf = 13012;
inline constexpr uint32_t kInputTrigger = 13027;
// RunEnd::AfterRun warns with this when LoopError() is not 0, after any automatic save of the
// series. The loaded text is shown as it is, so a %s in it would stay unfilled.
inline constexpr uint32_t kProcessingFailed = 13028;
inline constexpr uint32_t kAniLogFolder = 13033;
inline constexpr uint32_t kDeleteAllSave = 14003;
inline constexpr uint32_t kShutterClosed = 14004;
inline constexpr uint32_t kBoardChangeFailed = 30022;
inline constexpr uint32_t kInvalidDirectory = 30025;
inline constexpr uint32_t kStageDisconnected = 31012;
// The program's own notices: a series a start found stopped, a data
// set whose folder could not be tidied, settings not written at exit.
inline constexpr uint32_t kSeriesInterrupted = 34110;
inline constexpr uint32_t kFolderNotTidied = 34111;
inline constexpr uint32_t kSettingsNotWritten = 34112;
// The detector protection has no limit in the settings (the keys, %s).
inline constexpr uint32_t kNoProtectLimit = 34210;

// Every id above: the string table must hold each in both languages.
inline constexpr std::array kAll{kOleError,
                                 kEasyMeasurement,
                                 kLifetimeMeasurement,
                                 kAnisotropyEasyMeasurement,
                                 kAnisotropyMeasurement,
                                 kPause,
                                 kResume,
                                 kCannotCloseWhileMeasuring,
                                 kDataReadFailed,
                                 kDirectoryNotFound,
                                 kLightSourceIntegrationFailed,
                                 kSameNameExists,
                                 kTeachingFilesFailed,
                                 kExternalTimingMissing,
                                 kNoTriggerInput,
                                 kFailInit,
                                 kFileOpenFilter,
                                 kIrfOverwrite,
                                 kNothingInput,
                                 kPreScan,
                                 kSampleAfterPreScan,
                                 kShutterAutomatic,
                                 kAlreadyStarted,
                                 kUpdateLifetimeWithIrf,
                                 kInputTrigger,
                                 kProcessingFailed,
                                 kAniLogFolder,
                                 kDeleteAllSave,
                                 kShutterClosed,
                                 kBoardChangeFailed,
                                 kInvalidDirectory,
                                 kStageDisconnected,
                                 kSeriesInterrupted,
                                 kFolderNotTidied,
                                 kSettingsNotWritten,
                                 kNoProtectLimit};
}  // namespace text

// Device-initialisation texts (they have no id).
namespace inittext {
inline constexpr char kQuillonMissing[] = "Quillon-01 is missing";
inline constexpr char kZantorCover[] = "Zantor error\r\n(Sample box cover is opened)";
// Takes two strings when formatted; the line break puts the bracketed detail on a second line.
inline constexpr char kZantorCommandValue[] = "Zantor error\r\n(%s %s)";
// Takes one string, so the two Zantor formats cannot be swapped without changing the arguments.
inline constexpr char kZantorCommand[] = "Zantor error\r\n(%s)";
inline constexpr char kZantorMissing[] = "Zantor is missing";
inline constexpr char kTcc900Missing[] = "TCC900 is missing";
inline constexpr char kParvelMissing[] = "Parvel is missing";
// Filled with kQuillonIni, for example, this reads "Quillon-01.ini Error".
inline constexpr char kFileError[] = "%s Error";
inline constexpr char kQuillonIni[] = "Quillon-01.ini";
inline constexpr char kMonarelMissing[] = "Monarel is missing";
inline constexpr char kStageMissing[] = "X-Y Stage is missing";
inline constexpr char kManagerFailed[] = "Lumivex Initiailize Failed";
inline constexpr char kParvelCable[] = "Cable is not connected(Parvel)";
inline constexpr char kTimingFailed[] = "Lumivex Timing File Move Failed";
}  // namespace inittext

}  // namespace program
