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
class LoginFixture : public BasicLineFixture<Lines> {
  protected:
    void SetUp() override {
        BasicLineFixture<Lines>::SetUp();
        if (this->HasFatalFailure()) return;
        this->MakeTelnet();
        CKvlDoc& d = *this->doc;
        d.m_nKanjiCode = KANJI_SJIS;
        // Binary sending: no NUL after each CR, so the bytes on the line read as the command says.
        d.Line().m_bTelnetBinaryActive = true;
        d.Line().m_strConnectId = "user1";
    }
};

}  // namespace kvtest
