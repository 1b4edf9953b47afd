// The terminal settings sheet (caption 17686 "設定") and its eleven pages, thin windows over the
// record of terminal/term_settings.h: each page shows its part of the record, writes what the user
// changes back into it, keeps its controls enabled by the core's rules and refuses to be left with an
// entry the core's checks refuse. Controls carry their control ids as object names.
//
// The program installs RunTerminalSettingsSheet as the document's sheet runner.
#pragma once

#include <QSpinBox>
#include <functional>
#include <span>
#include <string>
#include <utility>

#include "gui/property_sheet.h"
#include "terminal/term_settings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

// The modem sheet the Line page's button 602 opens: it edits modem profile `line.nModemProfile` (0 to 3),
// saved at its own OK, and the Line page's serial values and location, which only after OK go back into
// `line`; true for OK. Without one the button stays disabled.
using ModemSheetRunner = std::function<bool(QWidget* parent, term_settings::LineValues& line)>;
void SetModemSheetRunner(ModemSheetRunner runner);

// The program's modem runner: RunModemSettingsSheet over the Line page's values. `databasePath` is the
// modem database's; empty means the program's own.
bool RunLineModemSheet(QWidget* parent, term_settings::LineValues& line, const std::string& databasePath = {});

// The password confirmation of a protected terminal file: true when the user typed the same password
// again. Without one the Login page asks nothing.
using ConfirmPasswordRunner = std::function<bool(QWidget* parent, const std::string& password)>;
void SetConfirmPasswordRunner(ConfirmPasswordRunner runner);

// A number edit with its spin: the spin's arrows stay inside the limits, but what is typed is kept as
// typed, so that the page's check can refuse it with its message.
class SettingsSpin : public QSpinBox {
    Q_OBJECT
  public:
    SettingsSpin(int id, int low, int high, int step, QWidget* parent);
    int Low() const { return m_nLow; }
    int High() const { return m_nHigh; }
    bool InRange() const { return value() >= m_nLow && value() <= m_nHigh; }
    void stepBy(int steps) override;

  protected:
    StepEnabled stepEnabled() const override;

  private:
    int m_nLow;
    int m_nHigh;
};

class TermSettingsPage : public CMyPropertyPage {
    Q_OBJECT

  public:
    TermSettingsPage(unsigned templateId, const char* caption, term_settings::TermSettingsRecord& record);
    std::span<const std::pair<unsigned, unsigned>> GetHelpIds() const override { return {}; }

  protected:
    // A refusal's message with the exclamation icon, the focus to its control.
    bool Refuse(const term_settings::Refusal& refusal);
    // The class library's range check: false (after its message) when the spin's value is outside.
    bool CheckRange(SettingsSpin* spin);

    term_settings::TermSettingsRecord& m_r;
};

class CLinePage : public TermSettingsPage {
    Q_OBJECT
  public:
    explicit CLinePage(term_settings::TermSettingsRecord& record);
    bool OnKillActive() override;

  private:
    void UpdateEnables();
    QRadioButton* m_kind[3];
    QComboBox* m_devices;
    QPushButton* m_deviceProperties;
    QComboBox* m_profile;
    QPushButton* m_modemSettings;
    QCheckBox* m_saveModemType;
    QLineEdit* m_service;
    QLabel* m_rasLabel;
    QComboBox* m_ras;
    QPushButton* m_rasProperties;
    QPushButton* m_rasAdd;
    QCheckBox* m_rasCheck;
};

class CTermPage : public TermSettingsPage {
    Q_OBJECT
  public:
    explicit CTermPage(term_settings::TermSettingsRecord& record);
    bool OnKillActive() override;

  private:
    void UpdateEnables();
    QComboBox* m_emulation;
    SettingsSpin* m_rows;
    SettingsSpin* m_columns;
};

class CAddressPage : public TermSettingsPage {
    Q_OBJECT
  public:
    explicit CAddressPage(term_settings::TermSettingsRecord& record);
    void OnSetActive() override;
    bool OnKillActive() override;

  private:
    void Store();
    void Load(int ap);
    void UpdatePreview();
    int m_nCurrent = 0;
    bool m_bLoading = false;
    QListWidget* m_list;
    QLineEdit* m_name;
    QComboBox* m_country;
    QLineEdit* m_areaCode;
    QLineEdit* m_number;
    QLineEdit* m_host;
    QLabel* m_preview;
    QComboBox* m_login;
    QComboBox* m_errorCorrection;
    QComboBox* m_compression;
};

class CLoginPage : public TermSettingsPage {
    Q_OBJECT
  public:
    explicit CLoginPage(term_settings::TermSettingsRecord& record);
    void OnSetActive() override;
    bool OnKillActive() override;
    // The browse button's file box; a test may replace it. Returns the chosen path, empty on Cancel.
    std::function<std::string(QWidget* parent)> m_browse;

  private:
    void UpdateEnables();
    int m_nSlot = 0;
    bool m_bPasswordEdited = false;
    bool m_bProtectAtOpen = false;
    QListWidget* m_list;
    QLineEdit* m_command;
    QLineEdit* m_password;
    QCheckBox* m_protect;
    QCheckBox* m_runMacro;
    QLabel* m_macroLabel;
    QLineEdit* m_macro;
    QPushButton* m_browseButton;
};

class CConnectPage : public TermSettingsPage {
    Q_OBJECT
  public:
    explicit CConnectPage(term_settings::TermSettingsRecord& record);
    void OnSetActive() override;
    bool OnKillActive() override;

  private:
    void Fill(int selected);
    void Move(bool up);
    QListWidget* m_list;
    QCheckBox* m_redial;
    SettingsSpin* m_redialInterval;
    SettingsSpin* m_skipInterval;
    SettingsSpin* m_maxWait;
};

class CHowToDisconnect : public TermSettingsPage {
    Q_OBJECT
  public:
    explicit CHowToDisconnect(term_settings::TermSettingsRecord& record);
    bool OnKillActive() override;

  private:
    QCheckBox* m_use;
    QLineEdit* m_string;
    QCheckBox* m_ask;
};

class CTextSendPage : public TermSettingsPage {
    Q_OBJECT
  public:
    explicit CTextSendPage(term_settings::TermSettingsRecord& record);
    bool OnKillActive() override;

  private:
    void UpdateEnables();
    QCheckBox* m_follow;
    QCheckBox* m_autoBreak;
    SettingsSpin* m_width;
    SettingsSpin* m_quoteWidth;
    QCheckBox* m_wrap[3];
    QCheckBox* m_waitFor;
    QLineEdit* m_waitChar;
    QCheckBox* m_tabs;
    SettingsSpin* m_tabCount;
    QComboBox* m_delete;
    QLineEdit* m_quoteMark;
    SettingsSpin* m_charDelay;
    SettingsSpin* m_lineDelay;
    QWidget* m_widthLabels[2];
    QWidget* m_quoteLabel;
    QWidget* m_tabLabel;
    QWidget* m_waitLabels[2];
};

// The Download (download) and the Upload page share their protocol, window and start-string part.
class CTransferPage : public TermSettingsPage {
    Q_OBJECT
  public:
    CTransferPage(term_settings::TermSettingsRecord& record, bool download);
    bool OnKillActive() override;

  private:
    void UpdateEnables();
    bool m_bDownload;
    QComboBox* m_protocol;
    QLabel* m_windowLabel;
    SettingsSpin* m_window;
    QCheckBox* m_use;
    QLineEdit* m_string;
    QCheckBox* m_ask;
    QCheckBox* m_keepTime = nullptr;
};

class CDownloadPage : public CTransferPage {
    Q_OBJECT
  public:
    explicit CDownloadPage(term_settings::TermSettingsRecord& record) : CTransferPage(record, true) {}
};

class CProtSendSettings : public CTransferPage {
    Q_OBJECT
  public:
    explicit CProtSendSettings(term_settings::TermSettingsRecord& record) : CTransferPage(record, false) {}
};

class CProtCommonSettings : public TermSettingsPage {
    Q_OBJECT
  public:
    explicit CProtCommonSettings(term_settings::TermSettingsRecord& record);
};

class CLogPage : public TermSettingsPage {
    Q_OBJECT
  public:
    explicit CLogPage(term_settings::TermSettingsRecord& record);

  private:
    void UpdateEnables();
    void UpdateExample();
    QRadioButton* m_mode[3];
    QLabel* m_fileLabel;
    QLineEdit* m_file;
    QLabel* m_prefixLabel;
    QLineEdit* m_prefix;
    QLabel* m_exampleLabel;
    QLabel* m_example;
    QCheckBox* m_faithful;
    QCheckBox* m_deleteNul;
    QCheckBox* m_filters[3];
};

class TerminalSettingsSheet : public CMyPropertySheet {
    Q_OBJECT
  public:
    TerminalSettingsSheet(term_settings::TermSettingsRecord& record, int startPage, bool stackedTabs);
};

// The sheet runner the program installs: the sheet over `record`, modal, starting on `startPage`;
// stackedTabs is the program's StackedTabs setting.
bool RunTerminalSettingsSheet(CKvlDoc& doc, term_settings::TermSettingsRecord& record, int startPage,
                              int* lastPage, bool stackedTabs);
