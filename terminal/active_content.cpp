#include "terminal/active_content.h"

#include <string_view>

#include "base/profile.h"
#include "base/sha256.h"
#include "base/strings.h"
#include "resources/string_table.h"
#include "terminal/kvl_doc.h"
#include "terminal/terminal_host.h"

namespace {

constexpr std::string_view kSection = "ActiveContent";
constexpr unsigned kIdsAllowActiveContent = 18411;
// The received-archive action that starts the external tool after the extraction.
constexpr int kArchiveExtractAndTool = 3;

constexpr std::string_view kAllow = "allow ";
constexpr std::string_view kDeny = "deny ";

// The value name of a file: its path's digest, which any path gives in the same letters.
std::string EntryName(std::string_view path) {
    Sha256 digest;
    digest.Update(path);
    return digest.FinalHex();
}

}  // namespace

std::string ActiveContentDigest(const CKvlDoc& doc) {
    Sha256 digest;
    digest.UpdateField("login macro");
    digest.UpdateField(doc.m_bRunLoginMacro ? "1" : "0");
    digest.UpdateField(doc.m_strLoginMacro);
    for (int i = 0; i < kFunctionKeyCount; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        if (doc.m_anFuncKind[k] == FKEY_COMMAND && !IsPlainKeyCommand(doc.m_awFuncCommand[k])) {
            // Only command keys that can run something of the file's choosing: a file whose keys are
            // the program's own keeps the digest it was allowed under.
            digest.UpdateField("command key");
            digest.UpdateField(std::to_string(i));
            digest.UpdateField(std::to_string(doc.m_awFuncCommand[k]));
        }
        if (doc.m_anFuncKind[k] != FKEY_MACRO) continue;
        digest.UpdateField("macro key");
        digest.UpdateField(std::to_string(i));
        digest.UpdateField(doc.m_astrFuncString[k]);
    }
    digest.UpdateField("tool");
    digest.UpdateField(doc.m_nArchiveAction == kArchiveExtractAndTool ? "1" : "0");
    digest.UpdateField(doc.m_bExternalTool ? "1" : "0");
    return digest.FinalHex();
}

bool MayRunActiveContent(CKvlDoc& doc) {
    const std::string& path = doc.GetPathName();
    if (path.empty()) return true;
    const std::string parts = ActiveContentDigest(doc);
    const std::string name = EntryName(path);
    CProfileApp* app = CProfileApp::Current();
    if (app) {
        const std::string known = app->GetProfileString(kSection, name, "");
        if (known == std::string(kAllow) + parts) return true;
        if (known == std::string(kDeny) + parts) return false;
    }
    const std::string question = FormatMessageText(resources::LoadString(kIdsAllowActiveContent), path);
    const MsgResult answer = GetTerminalHost().MessageBox(question, MsgButtons::YesNo, MsgIcon::Exclamation);
    if (answer != MsgResult::Yes && answer != MsgResult::No) return false;
    const bool allowed = answer == MsgResult::Yes;
    if (app) app->WriteProfileString(kSection, name, std::string(allowed ? kAllow : kDeny) + parts);
    return allowed;
}
