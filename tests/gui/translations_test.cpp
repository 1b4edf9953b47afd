// Qt's own buttons speak Japanese once the translation is installed, and English again without it.
#include "gui/translations.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTranslator>
#include <memory>

namespace {

QString YesText() {
    QDialogButtonBox box(QDialogButtonBox::Yes);
    return box.button(QDialogButtonBox::Yes)->text();
}

TEST(TranslationsTest, QtButtonsSpeakJapanese) {
    const QString english = YesText();
    {
        std::unique_ptr<QTranslator> japanese(InstallQtJapanese());
        ASSERT_NE(japanese, nullptr) << "qt6-translations-l10n is not installed";
        EXPECT_TRUE(YesText().contains(QStringLiteral("はい"))) << YesText().toStdString();
    }
    EXPECT_EQ(YesText(), english);
}

}  // namespace
