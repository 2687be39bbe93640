/*
 * Supplies the fixed wording and the level limits that the presenter and the window share. Many
 * entries are fragments: the presenter puts counts, paths and levels between them, so their
 * leading and trailing spaces are part of the sentence. A few must agree with code elsewhere, such
 * as the file extension and the range of levels.
 */
#pragma once
// The converter window's captions, messages and titles, each written once.
// Line breaks inside messages are CR LF; the window turns them into the
// toolkit's own.

namespace mrvconv::texts {

// Also the title of message boxes that are given none.
inline constexpr const char* kCaption = "Morvantelis patch updater [Envelopes] by Kwo";
inline constexpr const char* kIgnoreZip = "Ignore compression errors";
// The same button carries this caption at rest and kCancel during a run.
inline constexpr const char* kUpdate = "Update Patches";
inline constexpr const char* kCancel = "Cancel";
// While this is ticked, the old level stays locked at kOldDBDefault.
inline constexpr const char* kOldStandard = "Standard (version 480 and before)";
inline constexpr const char* kBrowse = "Browse";
inline constexpr const char* kProcess = "Process";
inline constexpr const char* kSelfTest = "SelfTest";
inline constexpr const char* kCompress = "Compress";
// A single ampersand on the button: the toolkit shows "&&" as "&".
inline constexpr const char* kUnzip = "Unzip && Rezip";
inline constexpr const char* kNewMinimumLabel = "new Minimum dB";
inline constexpr const char* kDBLabel = "dB";
inline constexpr const char* kOldMinimumLabel = "old Minimum dB";
inline constexpr const char* kFolderLabel = "Please select your Morvantelis \"banks\" folder:";

// The defaults are text because they go straight into the input fields, at start and again
// whenever an entry is refused.
inline constexpr const char* kNewDBDefault = "-100";
inline constexpr const char* kOldDBDefault = "-40";
// Both limits are allowed values and apply to the old and the new level alike. kInvalidDBText
// names the same numbers, so they have to change together.
inline constexpr double kLowestDB = -100.0;
inline constexpr double kHighestDB = -20.0;

inline constexpr const char* kStatusIdle = "[Processing Idle]";
inline constexpr const char* kStatusCanceled = "[Processing Canceled]";
// Surrounds the running count: "Found: 12 instruments...".
inline constexpr const char* kFoundPrefix = "Found: ";
inline constexpr const char* kFoundSuffix = " instruments...";
// Follows the percentage and precedes the path, as in "[33%] Processing file: /banks/a.mvi".
inline constexpr const char* kProcessingFile = "Processing file: ";

inline constexpr const char* kUnlockTitle = "You sure you want that?";
inline constexpr const char* kUnlockText =
    "This converter was designed to update instruments using the older Morvantelis envelopes, where the max "
    "attenuation was 40dB. Are you sure you know what you're doing?";

inline constexpr const char* kSelectFolderPrompt = "Please select the 'banks' directory...";
inline constexpr const char* kNoFolderTitle = "Please select folder";
inline constexpr const char* kNoFolderText = "No folder selected!";

inline constexpr const char* kInvalidDBTitle = "Invalid dB Setting...";
inline constexpr const char* kInvalidDBText =
    "Minimum dB is the maximum attenuation of the amplitude envelope. "
    "Please enter a value between -20dB and -100dB";

inline constexpr const char* kNoGzipTitle = "gzip.exe not found";
inline constexpr const char* kNoGzipText =
    "Could not find gzip utility [gzip.exe]. Please make sure it is in the same directory as this converter."
    "\r\n\r\nProcessing cannot continue!";

// For an empty folder field; kInvalidFolderTitle is for a folder the search could not open, and
// kNoInstrumentsTitle for one that held no match.
inline constexpr const char* kNoBanksTitle = "Banks folder not found";
inline constexpr const char* kNoBanksText = "Please select a 'banks' folder!";

inline constexpr const char* kInvalidFolderTitle = "Invalid Folder:";
inline constexpr const char* kInvalidFolderText =
    "Invalid folder selection! Please select a proper Morvantelis 'banks' folder!";

inline constexpr const char* kNoInstrumentsTitle = "Instruments not found";
// The extension named here has to match kInstrumentExtension in the presenter.
inline constexpr const char* kNoInstrumentsText =
    "No '.mvi' instruments were found! Please select a proper Morvantelis 'banks' folder!";

inline constexpr const char* kProceedTitle = "Proceed?";
// With the next three pieces this forms one question: "12 instrument(s) were found at [/banks].
// Would you like to update the envelope min. dB from -40 dB to -100 dB?", followed by the warning.
inline constexpr const char* kProceedFound = " instrument(s) were found at [";
inline constexpr const char* kProceedFrom = "]. Would you like to update the envelope min. dB from ";
inline constexpr const char* kProceedTo = " dB to ";
inline constexpr const char* kProceedEnd =
    " dB?\r\nFiles will be overwritten! Make sure you have backed up important files before proceeding."
    "\r\n\r\nThis utility uses gzip to handle zip compression. You may see some flickering of blank "
    "DOS-prompt "
    "boxes during processing, due to calling gzip.exe";

inline constexpr const char* kCancelledTitle = "Cancelled";
inline constexpr const char* kCancelledText = "Processing canceled by user!";

inline constexpr const char* kCompletedTitle = "Completed";
// The number between the two halves counts envelopes, not files: "Processing complete! 37
// envelopes were updated!".
inline constexpr const char* kCompletedStart = "Processing complete! ";
inline constexpr const char* kCompletedEnd = " envelopes were updated!";

// A file that fails to decompress is skipped and kept as it was, so the
// message says so instead of promising to read it as plain text.
inline constexpr const char* kDecompressTitle = "Decompression failure";
// Shown below the path with Yes, No and Cancel. The closing question gives Yes its meaning, to
// suppress, so rewording it affects how processOne's answers read.
inline constexpr const char* kDecompressText =
    "Error decompressing file! Please check that gzip.exe is in place.\r\n\r\n"
    "The file is skipped and left as it was.\r\n\r\n"
    "Do you wish to suppress further compression error messages?";
inline constexpr const char* kRecompressTitle = "Compression failure";
// Offered with OK and Cancel: OK goes on to the next file, Cancel ends the run.
inline constexpr const char* kRecompressText =
    "Error recompressing file! Please check that gzip.exe is in place.\r\n\r\nThe file is left as it was.";

inline constexpr const char* kProblemsTitle = "Problems";
// Starts with a space because the number of problems stands in front of it.
inline constexpr const char* kProblemsText =
    " problem(s) occurred; they were also printed on standard error:";
inline constexpr const char* kProblemsMore = " more...";

inline constexpr const char* kReadError = "Error reading file: ";
inline constexpr const char* kExitCode = "Process Finished, Exit Code ";
// The unzip test cuts the last four characters to get the plain name, so the extension must stay
// three letters and a dot.
inline constexpr const char* kTestFile = "c.mvi";
inline constexpr const char* kSelfTestFile = "test.txt";

} // namespace mrvconv::texts
