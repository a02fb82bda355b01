#include "windows/logform.h"

#include "core/assocarrays.h"
#include "glyphs/iconfonts.h"
#include "ui_logform.h"

#include <QMenu>

namespace Tarn {

TLogForm *LogForm = nullptr;

namespace {

constexpr int GlyphPixels = 14;

} // namespace

TLogForm::TLogForm(QWidget *parent)
    : QWidget(parent), TreeMenu(new QMenu(this)), ui(std::make_unique<Ui::TLogForm>())
{
    ui->setupUi(this);
    const QFont glyphs = Glyphs::IconFont(Glyphs::IconFace::Solid, GlyphPixels);
    for (QToolButton *button : {ui->Reload, ui->Collapse, ui->Expand, ui->AutoReload, ui->EyeButton}) {
        button->setFont(glyphs);
    }
}

TLogForm::~TLogForm()
{
    if (LogForm == this) {
        LogForm = nullptr;
    }
}

void TLogForm::SetStartupTexts(AssocArrays::TAssoc &lang)
{
    auto text = [&lang](const char *key) { return lang[key].Val().ToString(); };

    setWindowTitle(text("logs_viewer"));
    ui->CloseWindow->setText(text("logs_button_close"));
    ui->ReloadLog->setText(text("logs_button_reload"));
    ui->TreeTitle->setText(text("logs_selector"));
    ui->num_title->setText(text("logs_lines"));

    const std::tuple<QToolButton *, const char *, char16_t> tools[] = {
        {ui->Reload, "logs_button_refresh", 0xF2F1},    {ui->Expand, "logs_button_expand", 0xF0D7},
        {ui->Collapse, "logs_button_collapse", 0xF0D8}, {ui->AutoReload, "logs_button_auto_reload", 0xF017},
        {ui->EyeButton, "logs_button_mode", 0xF06E},
    };
    for (const auto &[button, key, glyph] : tools) {
        button->setToolTip(text(key));
        button->setText(QString(QChar(glyph)));
    }

    const QString empty = text("logs_empty_log");
    for (QLabel *label :
         {ui->BRFileLabel, ui->TRFileLabel, ui->TLFileLabel, ui->BLFileLabel, ui->BLFileLabel2}) {
        label->setText(empty);
    }
    const QString drag = text("logs_empty_drag");
    for (QPlainTextEdit *memo :
         {ui->MemoBottomRight, ui->MemoTopRight, ui->MemoTopLeft, ui->MemoBottomLeft, ui->MemoBottomLeft2}) {
        memo->setPlainText(drag);
    }
}

} // namespace Tarn
