// Terminal files from anywhere: a file is either refused and leaves the document exactly as it was, or
// it loads, and what it loaded saves to a file that loads to the same values again. Never a crash, a
// sanitizer report or an allocation beyond what the file's own bytes account for.
//
// Every question is answered so that as much of the reader as possible runs: a newer version is
// opened, a protected file's password is taken as given, and telephony devices with an odd id are
// gone.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "terminal/kvl_doc.h"
#include "terminal/terminal_file.h"
#include "terminal/terminal_file_format.h"
#include "terminal/terminal_host.h"

namespace {

void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "terminal file fuzz: %s\n", what);
    std::abort();
}

class QuietHost : public TerminalHost {
  public:
    MsgResult MessageBox(std::string_view, MsgButtons buttons, MsgIcon) override {
        return buttons == MsgButtons::YesNo ? MsgResult::Yes : MsgResult::Ok;
    }
    bool Confirm(std::string_view, bool* dontAskAgain) override {
        if (dontAskAgain) *dontAskAgain = false;
        return true;
    }
    void OutOfMemory() override {}
    void OpenFailed(std::string_view, std::string_view) override {}
    bool TapiHasLineDevice() override { return true; }
};

class AnsweringFileHost : public TerminalFileHost {
  public:
    FilePasswordAnswer AskFilePassword(std::string_view,
                                       const std::function<bool(std::string_view)>&) override {
        return FilePasswordAnswer::kMatched;
    }
    bool TapiLacksPermanentId(uint32_t id) override { return (id & 1) != 0; }
};

// What a terminal file holds of a document, with the marker's fresh random values left out.
std::string Values(CKvlDoc& doc) {
    platform::ArchiveWriter out;
    doc.Serialize(out);
    std::string bytes = out.Bytes();
    Check(bytes.size() >= term_file::kMarkerOffset + term_file::kMarkerBytes, "a file too short to be one");
    bytes.replace(term_file::kMarkerOffset, term_file::kMarkerBytes, term_file::kMarkerBytes, '\0');
    return bytes + (doc.m_bProtectFile ? "P" : "U");
}

bool Load(CKvlDoc& doc, std::string_view bytes) {
    platform::ArchiveReader in(bytes);
    try {
        doc.Serialize(in);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

struct World {
    World() {
        SetTerminalHost(&host);
        SetTerminalFileHost(&files);
        Check(doc.OnNewDocument() && again.OnNewDocument(), "no new terminal");
    }
    QuietHost host;
    AnsweringFileHost files;
    CKvlDoc doc;
    CKvlDoc again;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* world = new World;
    CKvlDoc& doc = world->doc;
    doc.DeleteContents();
    const std::string before = Values(doc);
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    if (!Load(doc, file)) {
        Check(Values(doc) == before, "a refused file changed the document");
        return 0;
    }
    const std::string loaded = Values(doc);
    std::string saved;
    {
        platform::ArchiveWriter out;
        doc.Serialize(out);
        saved = out.Bytes();
    }
    world->again.DeleteContents();
    Check(Load(world->again, saved), "a file the program wrote was refused");
    Check(Values(world->again) == loaded, "a saved file loads to other values");
    return 0;
}
