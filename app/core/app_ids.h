// String-table ids of the application object's value names, defaults and messages.
#pragma once

namespace app_ids {

// Value names.
inline constexpr unsigned kAutoLoad = 1538;
inline constexpr unsigned kCDNotDetected = 1544;
inline constexpr unsigned kCharSet = 1545;
inline constexpr unsigned kCommError = 1550;
inline constexpr unsigned kDisconnected = 1558;
// The seven names starting kDir are values of the Directory section. SaveAppSettings stores the
// user's own folders under them, with the program folder under kDirSystem.
inline constexpr unsigned kDirKovlin = 1560;
inline constexpr unsigned kEnableSound = 1561;
inline constexpr unsigned kExit = 1564;
inline constexpr unsigned kFaceName = 1566;
inline constexpr unsigned kPitch = 1569;
inline constexpr unsigned kHangUp = 1575;
inline constexpr unsigned kHeight = 1576;
inline constexpr unsigned kLhaBackground = 1584;
inline constexpr unsigned kLhaDllNotFound = 1585;
inline constexpr unsigned kDirLog = 1586;
inline constexpr unsigned kDirMacro = 1589;
inline constexpr unsigned kDirReceive = 1606;
inline constexpr unsigned kSave = 1610;
inline constexpr unsigned kDirSend = 1611;
inline constexpr unsigned kShowTerm = 1615;
inline constexpr unsigned kDirSystem = 1620;
inline constexpr unsigned kDirText = 1621;
inline constexpr unsigned kDirUncompress = 1634;
// The stored value is true while the user still wants to be asked about missing sound files.
// CheckSoundFiles turns it off when the do-not-show-again box is ticked.
inline constexpr unsigned kWaveNotFound = 1638;
inline constexpr unsigned kToolNumber = 1688;
inline constexpr unsigned kOpenArcIndex = 1685;
inline constexpr unsigned kUseFullPathTitle = 1689;
inline constexpr unsigned kCheckArchive = 1693;
inline constexpr unsigned kUseCustomTemplate = 1695;
// Stored as 0 or 1, so a nonzero m_nDirSet of any value is saved as 1.
inline constexpr unsigned kUseLocalMachineDir = 1706;
inline constexpr unsigned kDiskSpaceLimitLog = 1719;
inline constexpr unsigned kTapiPermanentIdNotFound = 1720;
inline constexpr unsigned kExtractOpenFolder = 1722;
inline constexpr unsigned kFileManagerMenu = 1723;
inline constexpr unsigned kCanUseExplorer = 1724;
inline constexpr unsigned kWindowSizeCorrectionCX = 1725;
inline constexpr unsigned kLimitWindowSize = 1726;
inline constexpr unsigned kStackedTabs = 1730;
inline constexpr unsigned kDeleteScreen = 1739;
inline constexpr unsigned kShowTransferAVI = 1740;
inline constexpr unsigned kAllowMultiInst = 1741;
// These are stems, not whole value names: "Command", "Dir" or "Enable" is appended. The id is this
// one plus the tool's index, so index 2 uses 2114; the block must stay consecutive and in step
// with the enum.
inline constexpr unsigned kExternalText = 2112;  // to 2116, in ExternalTool order
// LoadAppSettings takes 12000 when nothing is stored and raises anything below 2000 to 2000.
inline constexpr unsigned kArchiveBuffer = 2138;
inline constexpr unsigned kUnlhaExtractCommand = 2139;
inline constexpr unsigned kMacroPathRemote = 2152;

// Defaults.
inline constexpr unsigned kFixedFace = 1548;
inline constexpr unsigned kPropFace = 1555;
// Only the program part of the default editor command; LoadAppSettings appends " %FILE" to it.
inline constexpr unsigned kNotepad = 1601;
// Default file manager command when m_bCanUseExplorer is false; kExplorer is the one for true. The
// menu texts kMenuFileManager and kMenuExplorer are chosen by the same flag, so command and
// caption match.
inline constexpr unsigned kWinFile = 1641;
inline constexpr unsigned kExplorer = 1645;
inline constexpr unsigned kMenuFileManager = 16394;
inline constexpr unsigned kMenuExplorer = 16395;
// CheckSoundFiles adds the event number, so event 2 is labelled by string 16706. The labels must
// keep the order of the sound events.
inline constexpr unsigned kSoundLabelFirst = 16704;
inline constexpr unsigned kUnknownVersion = 17624;

// Messages.
inline constexpr unsigned kArgumentOutOfRange = 17930;
inline constexpr unsigned kNoTimer = 18219;
inline constexpr unsigned kMacroRunningStop = 18235;
inline constexpr unsigned kFileNotFound = 18251;
inline constexpr unsigned kBadClock = 18265;
inline constexpr unsigned kHandOverFailed = 18400;
// The archive extraction's texts.
inline constexpr unsigned kArchiveFilter = 16450;
inline constexpr unsigned kExtractFinished = 16848;
inline constexpr unsigned kExtractTitle = 17670;
inline constexpr unsigned kExtracting = 17672;
inline constexpr unsigned kArchiveBroken = 17955;
inline constexpr unsigned kExtractError = 18239;
inline constexpr unsigned kNotAnArchive = 18257;
inline constexpr unsigned kUnlhaRunning = 18264;
inline constexpr unsigned kRemoteMacroRefused = 18401;

}  // namespace app_ids
