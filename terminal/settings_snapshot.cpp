// Settings snapshots: what PUSHSETTINGS saves of a terminal and POPSETTINGS puts back, in the order in
// which putting them back has effects (a running log restarted, the port reconfigured, the connection
// kind switched).
#include "terminal/settings_snapshot.h"

#include <string_view>

#include "platform/document.h"
#include "terminal/auto_login.h"
#include "terminal/emulator_link.h"
#include "terminal/kvl_doc.h"

namespace {

static_assert(CSettingsSnapshot::kTriggers == kTriggerCount);
static_assert(CSettingsSnapshot::kAccessPoints == kAccessPointCount);
static_assert(CSettingsSnapshot::kLoginCommands == kLoginCommandCount);

constexpr std::size_t kDisconnectTrigger = 0;
constexpr std::size_t kReceiveTrigger = 1;

// The log's mode and name as the log's own mode switch sets them: a running log stops, the mode is
// stored, a name is stored up to its first '.', and a log that ran starts again under the new name.
void SetLogModeAndName(CKvlDoc& doc, int mode, std::string_view name) {
    EmulatorLink& log = doc.Emulator().GetEmulatorLink();
    const bool running = log.IsLogging(doc);
    if (running) log.StopLog(doc);
    if (mode != -1) doc.m_nLogMode = mode;
    if (!name.empty()) doc.m_strLogName = std::string(name.substr(0, name.find('.')));
    if (running) log.StartLog(doc);
}

}  // namespace

CSettingsSnapshot::~CSettingsSnapshot() {
    WipeString(m_strPassword);
}

void CKvlDoc::SaveSettingsSnapshot(CSettingsSnapshot* s) const {
    if (s == nullptr) return;
    s->m_anTriggerPos = m_anTriggerPos;
    s->m_astrTrigger = m_astrTrigger;
    s->m_bDisconnectTriggerAsk = m_abTriggerAsk[kDisconnectTrigger];
    s->m_nLogMode = m_nLogMode;
    s->m_strLogName = m_strLogName;
    s->m_strUserId = m_strUserId;
    WipeString(s->m_strPassword);
    s->m_strPassword = m_strPassword;
    s->m_nDownloadProtocol = m_nDownloadProtocol;
    s->m_nUploadProtocol = m_nUploadProtocol;
    s->m_bAutoProtocol = m_bAutoProtocol;
    s->m_wSpeed = m_wSpeed;
    s->m_wDataBits = m_wDataBits;
    s->m_wStopBits = m_wStopBits;
    s->m_wParity = m_wParity;
    s->m_wFlowControl = m_wFlowControl;
    s->m_nKanjiCode = m_nKanjiCode;
    s->m_bLocalEcho = m_bLocalEcho;
    s->m_anFuncKind = m_anFuncKind;
    s->m_astrFuncString = m_astrFuncString;
    s->m_astrFuncLabel = m_astrFuncLabel;
    s->m_nConnectionKind = GetConnectionKind();
    s->m_nArchiveAction = m_nArchiveAction;
    s->m_nSameNameAction = m_nSameNameAction;
    s->m_bReceiveTriggerAsk = m_abTriggerAsk[kReceiveTrigger];
    s->m_bKeepFileTime = m_bKeepFileTime;
    s->m_bExternalTool = m_bExternalTool;
    s->m_bOpenFolder = m_bOpenFolder;
    s->m_bEscapeAllCtrl = m_bEscapeAllCtrl;
    s->m_bBreakOnBPlusAbort = m_bBreakOnBPlusAbort;
    {
        // The macro thread reads the access points under the document lock.
        platform::DocumentsLocked lock;
        s->m_astrApName = m_astrApName;
        s->m_astrApAreaCode = m_astrApAreaCode;
        s->m_astrApNumber = m_astrApNumber;
        s->m_astrApHost = m_astrApHost;
        s->m_astrApCountry = m_astrApCountry;
        s->m_anApLoginCommand = m_anApLoginCommand;
        s->m_anApErrorCorrection = m_anApErrorCorrection;
        s->m_anApCompression = m_anApCompression;
        s->m_astrLoginCommand = m_astrLoginCommand;
    }
}

void CKvlDoc::RestoreSettingsSnapshot(const CSettingsSnapshot* s) {
    if (s == nullptr) return;
    // 1. The triggers with how far they had matched.
    m_astrTrigger = s->m_astrTrigger;
    m_anTriggerPos = s->m_anTriggerPos;
    m_abTriggerAsk[kDisconnectTrigger] = s->m_bDisconnectTriggerAsk;
    // 2. The log, restarted under the saved name when it runs.
    SetLogModeAndName(*this, s->m_nLogMode, s->m_strLogName);
    // 3. The login data; the fillers follow the password.
    m_strUserId = s->m_strUserId;
    WipeString(m_strPassword);
    m_strPassword = s->m_strPassword;
    SeedPasswordFiller();
    // 4. The protocols.
    m_nDownloadProtocol = s->m_nDownloadProtocol;
    SetModifiedFlag(true);
    m_nUploadProtocol = s->m_nUploadProtocol;
    SetModifiedFlag(true);
    m_bAutoProtocol = s->m_bAutoProtocol;
    // 5. The character code, through its switch only when it changed: the switch resets the conversion
    // and may clear the screen.
    if (s->m_nKanjiCode != m_nKanjiCode) SetKanjiCode(s->m_nKanjiCode);
    // 6. Echo and the function keys.
    m_bLocalEcho = s->m_bLocalEcho;
    m_anFuncKind = s->m_anFuncKind;
    m_astrFuncString = s->m_astrFuncString;
    m_astrFuncLabel = s->m_astrFuncLabel;
    // 7. The port is set up again only when a serial value really changed.
    if (s->m_wSpeed != m_wSpeed || s->m_wDataBits != m_wDataBits || s->m_wStopBits != m_wStopBits ||
        s->m_wParity != m_wParity || s->m_wFlowControl != m_wFlowControl) {
        m_wSpeed = s->m_wSpeed;
        m_wDataBits = s->m_wDataBits;
        m_wStopBits = s->m_wStopBits;
        m_wParity = s->m_wParity;
        m_wFlowControl = s->m_wFlowControl;
        ApplyCommSettings();
    }
    // 8. An open line keeps its kind.
    if (!IsLineOpen()) SetConnectionKind(s->m_nConnectionKind);
    // 9. Download settings.
    m_nArchiveAction = s->m_nArchiveAction;
    m_nSameNameAction = s->m_nSameNameAction;
    m_abTriggerAsk[kReceiveTrigger] = s->m_bReceiveTriggerAsk;
    m_bKeepFileTime = s->m_bKeepFileTime;
    m_bExternalTool = s->m_bExternalTool;
    m_bOpenFolder = s->m_bOpenFolder;
    m_bEscapeAllCtrl = s->m_bEscapeAllCtrl;
    m_bBreakOnBPlusAbort = s->m_bBreakOnBPlusAbort;
    // 10. The access points and the login commands.
    platform::DocumentsLocked lock;
    m_astrApName = s->m_astrApName;
    m_astrApAreaCode = s->m_astrApAreaCode;
    m_astrApNumber = s->m_astrApNumber;
    m_astrApHost = s->m_astrApHost;
    m_astrApCountry = s->m_astrApCountry;
    m_anApLoginCommand = s->m_anApLoginCommand;
    m_anApErrorCorrection = s->m_anApErrorCorrection;
    m_anApCompression = s->m_anApCompression;
    m_astrLoginCommand = s->m_astrLoginCommand;
}
