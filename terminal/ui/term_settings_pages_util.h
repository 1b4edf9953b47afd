// Controls of the settings pages, named by their control ids, and the code page 932 text at their edge.
#pragma once

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <initializer_list>
#include <string>
#include <string_view>

#include "gui/qt_text.h"
#include "platform/codepage.h"
#include "terminal/ui/term_settings_sheet.h"

namespace term_settings_ui {

inline QString Utf8(const char* text) {
    return QString::fromUtf8(text);
}

inline std::string ToCp932(const QString& text) {
    return platform::codepage::FromUtf8(text.toStdString());
}

inline std::string Text(const QLineEdit* edit) {
    return ToCp932(edit->text());
}

inline std::string Text(const QComboBox* combo) {
    return ToCp932(combo->currentText());
}

inline QCheckBox* Check(int id, const char* label, bool on, QWidget* parent) {
    auto* box = new QCheckBox(Utf8(label), parent);
    box->setObjectName(QString::number(id));
    box->setChecked(on);
    return box;
}

inline QRadioButton* Radio(int id, const char* label, QWidget* parent) {
    auto* radio = new QRadioButton(Utf8(label), parent);
    radio->setObjectName(QString::number(id));
    return radio;
}

inline QComboBox* Combo(int id, std::initializer_list<const char*> items, QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::number(id));
    for (const char* item : items) combo->addItem(Utf8(item));
    return combo;
}

// A text edit holding `text` (code page 932); a limit of 0 is none.
inline QLineEdit* Edit(int id, std::string_view text, int limit, QWidget* parent) {
    auto* edit = new QLineEdit(ToQString(text), parent);
    edit->setObjectName(QString::number(id));
    if (limit > 0) edit->setMaxLength(limit);
    return edit;
}

inline SettingsSpin* Spin(int id, int low, int high, int step, int value, QWidget* parent) {
    auto* spin = new SettingsSpin(id, low, high, step, parent);
    spin->setValue(value);
    return spin;
}

// Each form row's label takes its field as buddy, so that its mnemonic moves the focus there.
inline void SetFormBuddies(QWidget* page) {
    for (QFormLayout* form : page->findChildren<QFormLayout*>()) {
        for (int row = 0; row < form->rowCount(); ++row) {
            QLayoutItem* label = form->itemAt(row, QFormLayout::LabelRole);
            QLayoutItem* field = form->itemAt(row, QFormLayout::FieldRole);
            auto* text = label ? qobject_cast<QLabel*>(label->widget()) : nullptr;
            if (text && field && field->widget() && !text->buddy()) text->setBuddy(field->widget());
        }
    }
}

// The class library's message for a number outside its limits (code page 932).
inline std::string RangeMessage(int low, int high) {
    return platform::codepage::FromUtf8(std::to_string(low) + " から " + std::to_string(high) +
                                        " までの整数を入力してください。");
}

}  // namespace term_settings_ui
