// The customise sheet (caption 17685 "カスタマイズ") and its pages, thin windows over the record of
// app/customize/customize.h: each page shows its part of the record, writes what the user changes back
// into it and refuses to be left with an entry its rule refuses. Controls carry their control ids as
// object names. CMainFrame::ShowCustomizeSheet fills the record, runs the sheet and applies it.
#pragma once

#include <QColor>
#include <functional>
#include <span>
#include <string>
#include <utility>

#include "app/customize/customize.h"
#include "gui/property_sheet.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;

// What the pages ask of the world; a test may replace each.
struct CustomizeServices {
    // A message of the string table with the exclamation icon.
    std::function<void(unsigned id)> message;
    // A colour dialog started from `current`; false on Cancel.
    std::function<bool(QWidget* parent, uint32_t& color)> chooseColor;
    // An existing file chosen with the filter string `filterId` from `start`; empty on Cancel.
    std::function<std::string(QWidget* parent, unsigned filterId, const std::string& start)> chooseFile;
    // The font dialog from a face and point size; false on Cancel.
    std::function<bool(QWidget* parent, std::string& face, int& points)> chooseFont;
    // Whether the computer can play sounds, and the playing.
    std::function<bool()> hasWaveDevice;
    std::function<void(const std::string& path)> play;
};
// The services the program's pages use: the application's message box, the system's dialogs.
CustomizeServices& GetCustomizeServices();

class CustomizePage : public CMyPropertyPage {
    Q_OBJECT
  public:
    CustomizePage(unsigned templateId, const char* caption, customize::CustomizeRecord& record);
    std::span<const std::pair<unsigned, unsigned>> GetHelpIds() const override { return {}; }

  protected:
    customize::CustomizeRecord& m_r;
};

class CToolbarPage : public CustomizePage {
    Q_OBJECT
  public:
    explicit CToolbarPage(customize::CustomizeRecord& record);
    bool OnKillActive() override;

  private:
    bool StoreBar();
    void LoadBar(int bar);
    int m_nBar = 0;
    QListWidget* m_bars;
    QListWidget* m_buttons;
    QCheckBox* m_shown;
    QCheckBox* m_toolTips;
};

class CStatusPage : public CustomizePage {
    Q_OBJECT
  public:
    explicit CStatusPage(customize::CustomizeRecord& record);
    bool OnKillActive() override;

  private:
    QListWidget* m_panes;
    QCheckBox* m_shown;
};

class CColorPage : public CustomizePage {
    Q_OBJECT
  public:
    explicit CColorPage(customize::CustomizeRecord& record);

  private:
    void Choose(bool text);
    void UpdateSample();
    QListWidget* m_elements;
    QLabel* m_sample;
};

class CFunctionKeyPage : public CustomizePage {
    Q_OBJECT
  public:
    explicit CFunctionKeyPage(customize::CustomizeRecord& record);
    bool OnKillActive() override;

  private:
    void LoadKey();
    void StoreKey();
    void ShowKindControls(int kind);
    int Index() const;
    FunctionKeySet& Set();
    int m_nSet = 0, m_nKey = 0, m_nGroup = 0;
    bool m_bLoading = false;
    QListWidget* m_sets;
    QListWidget* m_keys;
    QCheckBox* m_shift;
    QLineEdit* m_label;
    QRadioButton* m_kind[4];
    QLineEdit* m_string;
    QComboBox* m_command;
    QLineEdit* m_macro;
    QPushButton* m_browse;
    QPushButton* m_default;
    QCheckBox* m_barShown;
    QComboBox* m_grouping;
    QPushButton* m_font;
};

class CCursorKeyPage : public CustomizePage {
    Q_OBJECT
  public:
    explicit CCursorKeyPage(customize::CustomizeRecord& record);
    bool OnKillActive() override;

  private:
    void Load();
    void Store();
    int m_nMode = 0, m_nKey = 0;
    QComboBox* m_modes;
    QListWidget* m_keys;
    QLineEdit* m_edit;
};

class CSoundPage : public CustomizePage {
    Q_OBJECT
  public:
    explicit CSoundPage(customize::CustomizeRecord& record);
    bool OnKillActive() override;

  private:
    void LoadEvent();
    void StoreEvent();
    void UpdateTest();
    std::string ChosenPath() const;
    int m_nEvent = 0;
    bool m_bLoading = false;
    QListWidget* m_events;
    QComboBox* m_files;
    QLabel* m_folder;
    QPushButton* m_browse;
    QPushButton* m_test;
    QCheckBox* m_enable;
};

class CToolPage : public CustomizePage {
    Q_OBJECT
  public:
    explicit CToolPage(customize::CustomizeRecord& record);
    bool OnKillActive() override;

  private:
    void Store();
    void Load();
    void UpdateEnables();
    void Select(bool action, int index);
    // The selected entry: an action (0-4) or a user tool; -1 for none.
    bool m_bAction = true;
    int m_nIndex = 0;
    bool m_bLoading = false;
    QListWidget* m_actions;
    QListWidget* m_tools;
    QLineEdit* m_command;
    QLineEdit* m_menu;
    QLabel* m_menuLabel;
    QLineEdit* m_dir;
    QCheckBox* m_enable;
    QPushButton* m_add;
    QPushButton* m_delete;
    QPushButton* m_up;
    QPushButton* m_down;
};

class CKinsokuPage : public CustomizePage {
    Q_OBJECT
  public:
    explicit CKinsokuPage(customize::CustomizeRecord& record);
    bool OnKillActive() override;

  private:
    // The edit into the entry it shows; true when that entry was emptied and so removed.
    bool Commit();
    void RemoveRow(int row);
    void ShowSelected();
    void UpdateEnables();
    bool m_bLoading = false;
    // The entry the edit shows.
    int m_nRow = -1;
    QLineEdit* m_begin;
    QLineEdit* m_end;
    QLineEdit* m_edit;
    QListWidget* m_list;
    QPushButton* m_add;
    QPushButton* m_delete;
};

class CTextOptionsPage : public CustomizePage {
    Q_OBJECT
  public:
    explicit CTextOptionsPage(customize::CustomizeRecord& record);
    bool OnKillActive() override;

  private:
    QCheckBox* m_checks[9];
    QSpinBox* m_spins[3];
    QLineEdit* m_quote;
};

class CMessagePage : public CustomizePage {
    Q_OBJECT
  public:
    explicit CMessagePage(customize::CustomizeRecord& record);
};

class CMiscDlg : public CustomizePage {
    Q_OBJECT
  public:
    explicit CMiscDlg(customize::CustomizeRecord& record);
};

class CustomizeSheet : public CMyPropertySheet {
    Q_OBJECT
  public:
    // The full form (opened from the main window) has the bar pages; startPage is the stored one.
    CustomizeSheet(customize::CustomizeRecord& record, int storedStartPage, bool stackedTabs);
};

// The folder page's place in the sheet: a page of its own caption that shows nothing until the folder
// page is built into it.
CMyPropertyPage* AddPathPage(CustomizeSheet& sheet, customize::CustomizeRecord& record);

// How the sheet is run: modally by default; a test may drive it instead. Returns the dialog result.
using CustomizeSheetRunner = std::function<int(CustomizeSheet& sheet)>;
void SetCustomizeSheetRunner(CustomizeSheetRunner runner);
int RunCustomizeSheet(CustomizeSheet& sheet);

// The colours in use and back: the terminal views', the editor's and the log view's.
customize::ColorTable CurrentColors();
void ApplyColors(const customize::ColorTable& colors);
