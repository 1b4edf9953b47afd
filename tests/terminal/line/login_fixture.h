// The automatic login's tests, with or without its window: a settings store of the test's own, both
// hosts, and a new terminal document connected by telnet on a scripted connection, with the access
// point's name to log in with.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "tests/terminal/line/line_test_support.h"

namespace kvtest {

// `Lines` is the line host: the recording one, or one that lets the document's own telnet code run.
template <class Lines>
class LoginFixture : public ProfileAppFixture {
  protected:
    void SetUp() override {
        ProfileAppFixture::SetUp();
        doc = std::make_unique<CKvlDoc>();
        ASSERT_TRUE(doc->OnNewDocument());
        doc->SetEmulatorLink(&GetLineEmulatorLink());
        doc->m_line.bTelnet = true;
        doc->m_line.sock = 7;
        doc->m_bConnected = true;
        doc->m_nKanjiCode = KANJI_SJIS;
        // Binary sending: no NUL after each CR, so the bytes on the line read as the command says.
        doc->m_bTelnetBinaryActive = true;
        doc->AttachLineSocket(&socket);
        doc->m_strConnectId = "user1";
    }
    void TearDown() override {
        doc.reset();
        ProfileAppFixture::TearDown();
    }

    ScriptedTerminalHost ui;
    Lines lines;
    ScriptedSocket socket;
    std::unique_ptr<CKvlDoc> doc;
};

}  // namespace kvtest
