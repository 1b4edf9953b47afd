// A copy of the terminal settings a macro may change for the time it runs: PUSHSETTINGS takes one
// (CKvlDoc::SaveSettingsSnapshot), POPSETTINGS and the end of the macro put the last one back
// (CKvlDoc::RestoreSettingsSnapshot). It lives in memory only, on the macro interpreter's stack, and
// is never stored.
//
// Not part of it: the emulation, the screen size, the terminal page's options, the function keys'
// command ids, the send trigger's ask flag, the text-send and log options, the dialling order and the
// connect settings.
//
// It holds the login password: the copy is wiped when the snapshot goes. Everything runs on the
// user-interface thread (the macro thread waits for the request meanwhile).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "terminal/function_keys.h"

class CSettingsSnapshot {
  public:
    CSettingsSnapshot() = default;
    // One copy of the password per snapshot, wiped when it goes: a snapshot is neither copied nor moved
    // (a moved string may leave its bytes behind), so a stack of them holds pointers.
    CSettingsSnapshot(const CSettingsSnapshot&) = delete;
    CSettingsSnapshot& operator=(const CSettingsSnapshot&) = delete;
    ~CSettingsSnapshot();

    static constexpr int kTriggers = 3;
    static constexpr int kAccessPoints = 8;
    static constexpr int kLoginCommands = 4;

    std::array<int, kTriggers> m_anTriggerPos{};
    std::array<std::string, kTriggers> m_astrTrigger;
    bool m_bDisconnectTriggerAsk = true;
    int m_nLogMode = 0;
    std::string m_strLogName;
    std::string m_strUserId;
    std::string m_strPassword;
    int m_nDownloadProtocol = 0;
    int m_nUploadProtocol = 0;
    bool m_bAutoProtocol = false;
    uint16_t m_wSpeed = 0;
    uint16_t m_wDataBits = 0;
    uint16_t m_wStopBits = 0;
    uint16_t m_wParity = 0;
    uint16_t m_wFlowControl = 0;
    int m_nKanjiCode = 0;
    bool m_bLocalEcho = false;
    std::array<int, kFunctionKeyCount> m_anFuncKind{};
    std::array<std::string, kFunctionKeyCount> m_astrFuncString;
    std::array<std::string, kFunctionKeyCount> m_astrFuncLabel;
    int m_nConnectionKind = 0;
    int m_nArchiveAction = 0;
    int m_nSameNameAction = 0;
    bool m_bReceiveTriggerAsk = true;
    bool m_bKeepFileTime = false;
    bool m_bExternalTool = false;
    bool m_bOpenFolder = false;
    bool m_bEscapeAllCtrl = false;
    bool m_bBreakOnBPlusAbort = false;
    std::array<std::string, kAccessPoints> m_astrApName;
    std::array<std::string, kAccessPoints> m_astrApAreaCode;
    std::array<std::string, kAccessPoints> m_astrApNumber;
    std::array<std::string, kAccessPoints> m_astrApHost;
    std::array<std::string, kAccessPoints> m_astrApCountry;
    std::array<int, kAccessPoints> m_anApLoginCommand{};
    std::array<int, kAccessPoints> m_anApErrorCorrection{};
    std::array<int, kAccessPoints> m_anApCompression{};
    std::array<std::string, kLoginCommands> m_astrLoginCommand;
};
