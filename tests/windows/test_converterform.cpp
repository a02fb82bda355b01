// The IDN converter window: the conversion while typing, the copy button and the keys of the result.

#include "idncases.h"
#include "windows/converterform.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace Tarn;

namespace {

// Members are initialised in the order of their declaration, so form has to stay above the two
// fields looked up in it.
class Converter : public ::testing::Test
{
protected:
    TConverterForm form;
    QLineEdit *source = form.findChild<QLineEdit *>("source");
    QLineEdit *result = form.findChild<QLineEdit *>("result");

    void SetUp() override
    {
        ASSERT_NE(source, nullptr);
        ASSERT_NE(result, nullptr);
        // Known text on the clipboard lets a test tell an empty copy from no copy at all.
        QApplication::clipboard()->setText("left over");
    }
};

TEST_F(Converter, ConvertsOnEveryChangeTowardsTheFormTheTextAsksFor)
{
    for (const Testing::IdnCase &c : Testing::IdnCases) {
        // setText signals a change only when the text differs. The seed also replaces the result
        // of the case before, so a conversion that did not run cannot pass by accident.
        source->setText("seed.test");
        source->setText(c.name);
        EXPECT_EQ(result->text(), c.converted) << c.what;
    }
    // Blanks and control characters around the name are not part of it.
    source->setText(QString::fromUtf8("  \tПример.Test \r\n"));
    EXPECT_EQ(result->text(), "xn--e1afmkfd.test");
    source->setText("   ");
    EXPECT_EQ(result->text(), "");
}

TEST_F(Converter, TypingKeyByKeyFollowsEveryChange)
{
    // zz is not valid punycode, and a name that cannot be converted gives an empty result.
    QTest::keyClicks(source, "site.xn--zz");
    EXPECT_EQ(result->text(), "");
    QTest::keyClick(source, Qt::Key_Backspace);
    QTest::keyClick(source, Qt::Key_Backspace);
    EXPECT_EQ(result->text(), "") << "site.xn-- holds no punycode either";
    // The field now reads site.xn--e1afmkfd, whose last part decodes to пример.
    QTest::keyClicks(source, "e1afmkfd");
    EXPECT_EQ(result->text(), QString::fromUtf8("site.пример"));
}

TEST_F(Converter, CopyButtonLeavesOnlyTheResultOnTheClipboard)
{
    auto *copy = form.findChild<QPushButton *>("copy_button");
    ASSERT_NE(copy, nullptr);
    // The result is empty here, and copying it has to replace the old clipboard text.
    source->setText("xn--zz");
    copy->click();
    EXPECT_EQ(QApplication::clipboard()->text(), "");

    source->setText("bücher.test");
    copy->click();
    EXPECT_EQ(QApplication::clipboard()->text(), "xn--bcher-kva.test");
}

TEST_F(Converter, ControlKeysInTheResultSelectAndCopy)
{
    form.show();
    source->setText("bücher.test");
    result->setFocus();
    // Leaves nothing selected, whatever taking the focus did.
    result->deselect();
    QTest::keyClick(result, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "") << "nothing selected copies the empty text";

    QTest::keyClick(result, Qt::Key_A, Qt::ControlModifier);
    // Shift held along with Ctrl must not stop the copy.
    QTest::keyClick(result, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "xn--bcher-kva.test");
}

TEST_F(Converter, TextsSurviveHidingAndShowing)
{
    form.show();
    source->setText("bücher.test");
    form.hide();
    form.show();
    EXPECT_EQ(source->text(), "bücher.test");
    EXPECT_EQ(result->text(), "xn--bcher-kva.test");
}

} // namespace
