// The modem settings sheet (17688 "モデムの直接制御の設定") a terminal's Line page opens with its button
// "設定(&G)...": the modem profile, the serial parameters and the caller's location. The profile is one of
// the four program-wide sections and is saved at the sheet's OK; the serial values and the location go
// back to the Line page only. What the pages do is terminal/modem_settings.h; these are its windows.
#pragma once

#include <QPointer>
#include <string>

#include "base/modem_database.h"
#include "gui/my_dialog.h"
#include "gui/property_sheet.h"
#include "terminal/modem_settings.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

// What the Line page hands the sheet and takes back.
struct ModemSheetValues {
    int nProfile = 0;         // the modem profile, 0 to 3 ("[A]" to "[D]")
    bool bLineOpen = false;   // the terminal's line is open: the port cannot change
    int nSpeedIndex = 0;      // 0 "300bps" to 16 "115200bps"
    int nDataBits = 1;        // 0 "7", 1 "8"
    int nStopBits = 0;        // 0 "1", 1 "2"
    int nParity = 0;          // 0 none, 1 even, 2 odd
    int nFlowControl = 0;     // 0 none, 1 hardware, 2 XON/XOFF
    std::string strPlaceAreaCode;  // the own area code (code page 932)
    std::string strPrefixCode;     // the outside-line prefix (code page 932)
};

// Runs the sheet modally over `parent`. After OK the profile section is written and `values` holds the
// serial parameters and the location as the user left them (true); after Cancel `values` is as it was
// (false). Either way the page the sheet closed on is remembered. `databasePath` is MODEMDAT.INI's; empty
// means the program's own. Needs the settings store (CProfileApp::Current()).
bool RunModemSettingsSheet(QWidget* parent, ModemSheetValues& values, const std::string& databasePath = {});

// Dialog 20511 "モデム コマンドの設定": the nine commands, each refused at OK when longer than its limit.
class CModemCommandDlg : public CMyHelpDialog {
    Q_OBJECT

  public:
    CModemCommandDlg(const ModemCommandSet& commands, QWidget* parent);
    std::span<const std::pair<unsigned, unsigned>> GetHelpIds() const override;

    ModemCommandSet m_commands;

  protected:
    void OnInitDialog() override;
    void accept() override;

  private:
    std::array<QLineEdit*, kModemCommandCount> m_edits{};
};

// Page 0: port, dialling, model, the two flags and the command dialog.
class CModemPage : public CMyPropertyPage {
    Q_OBJECT

  public:
    CModemPage(ModemPageValues values, const ModemDatabase& database);
    std::span<const std::pair<unsigned, unsigned>> GetHelpIds() const override;

    ModemPageValues m_values;

  private:
    void OnModelChosen(int index);
    void OnCommands();

    const ModemDatabase& m_database;
    QComboBox* m_port;
    QComboBox* m_dialType;
    QComboBox* m_model;
    QCheckBox* m_cdAlwaysOn;
    QCheckBox* m_slowCommand;
    QPushButton* m_commands;
};

// Page 1: speed, data bits, stop bits, parity and flow control as list indexes.
class CSerialPage : public CMyPropertyPage {
    Q_OBJECT

  public:
    explicit CSerialPage(const ModemSheetValues& values);
    std::span<const std::pair<unsigned, unsigned>> GetHelpIds() const override;
    // The five values into `values`; a list that shows no entry (its value was outside the list) keeps
    // the value it was given.
    void TakeValues(ModemSheetValues& values) const;

  private:
    QComboBox* m_speed;
    QComboBox* m_dataBits;
    QComboBox* m_stopBits;
    QComboBox* m_parity;
    QComboBox* m_flowControl;
};

// Page 2: the own area code and the outside-line prefix.
class CPlaceSettings : public CMyPropertyPage {
    Q_OBJECT

  public:
    explicit CPlaceSettings(const ModemSheetValues& values);
    std::span<const std::pair<unsigned, unsigned>> GetHelpIds() const override;
    void TakeValues(ModemSheetValues& values) const;

  private:
    QLineEdit* m_areaCode;
    QLineEdit* m_prefix;
};
