/*
 * Shows the converted form of a host name beneath the field it is typed in and recomputes it from
 * the whole trimmed source at each change. An event filter on the result field takes over Ctrl+A
 * and Ctrl+C, while the button copies the full result whatever is selected.
 */
#include "windows/converterform.h"

#include "core/assocarrays.h"
#include "core/strutilsex.h"
#include "projects/idn.h"
#include "ui_converterform.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>

namespace Tarn {

TConverterForm *ConverterForm = nullptr;

TConverterForm::TConverterForm(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::TConverterForm>())
{
    ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(346, 164);
    connect(ui->source, &QLineEdit::textChanged, this, &TConverterForm::sourceChange);
    connect(ui->copy_button, &QPushButton::clicked, this, &TConverterForm::copy_buttonClick);
    ui->result->installEventFilter(this);
}

TConverterForm::~TConverterForm()
{
    // Only the form the global points to clears it, so that destroying another instance leaves the
    // pointer as it was.
    if (ConverterForm == this) {
        ConverterForm = nullptr;
    }
}

void TConverterForm::SetStartupTexts(AssocArrays::TAssoc &lang)
{
    setWindowTitle(lang["idn_caption"].Val().ToString());
    ui->source_title->setText(lang["idn_source_caption"].Val().ToString());
    ui->result_title->setText(lang["idn_result_caption"].Val().ToString());
    ui->copy_button->setText(lang["idn_button_caption"].Val().ToString());
}

bool TConverterForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != ui->result) {
        return QWidget::eventFilter(watched, event);
    }
    // The line edit claims its own Ctrl+A and Ctrl+C as shortcut overrides first; both come here.
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        const auto &key = static_cast<const QKeyEvent &>(*event);
        const bool ours = key.modifiers().testFlag(Qt::ControlModifier) &&
                          (key.key() == Qt::Key_A || key.key() == Qt::Key_C);
        if (ours && event->type() == QEvent::ShortcutOverride) {
            // An accepted override makes Qt deliver the key as an ordinary KeyPress instead of
            // firing a shortcut; that second event does the work below.
            event->accept();
            return true;
        }
        // Other keys return false and reach the line edit as usual.
        return ours && resultKeyDown(key);
    }
    return QWidget::eventFilter(watched, event);
}

void TConverterForm::sourceChange()
{
    ui->result->setText(Projects::ConvertHostName(Trim(ui->source->text())));
}

void TConverterForm::copy_buttonClick()
{
    QClipboard *clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(ui->result->text());
}

bool TConverterForm::resultKeyDown(const QKeyEvent &key)
{
    // The filter passes on nothing but A and C with Ctrl held, so the other branch is Ctrl+C. A
    // new key needs both places changed.
    if (key.key() == Qt::Key_A) {
        ui->result->selectAll();
    } else {
        // Nothing selected copies the empty text, as the selection is what Ctrl+C means here.
        QApplication::clipboard()->setText(ui->result->selectedText());
    }
    return true;
}

} // namespace Tarn
