// The telephony layer's and dial-up networking's questions and dialogs, over the main window.
#pragma once

#include <functional>

#include "app/routing/program_telephony.h"

class QWidget;

class QtTelephonyWindows : public TelephonyWindows {
  public:
    // `parent` gives the owner of the boxes (the main window; null when there is none).
    explicit QtTelephonyWindows(std::function<QWidget*()> parent) : m_parent(std::move(parent)) {}

    bool Message(unsigned textId, TapiHost::Ask kind) override;
    void OutOfMemory() override;
    DialUpHost::Login LoginDialog(std::string_view entry, std::string& user, std::string& password) override;
    void ShowDialUpError(std::string_view text) override;

  private:
    QWidget* Parent() const { return m_parent ? m_parent() : nullptr; }

    std::function<QWidget*()> m_parent;
};
