#include "windows/updateform.h"

#include "core/assocarrays.h"
#include "core/globals.h"
#include "runtime/lang.h"
#include "ui_updateform.h"
#include "windows/updatestate.h"

namespace Tarn {

TUpdateForm *UpdateForm = nullptr;

TUpdateForm::TUpdateForm(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::TUpdateForm>())
{
    ui->setupUi(this);
    ui->HtmlViewer1->document()->setDefaultFont(font());
    connect(ui->Button1, &QPushButton::clicked, this, &TUpdateForm::Button1Click);
}

TUpdateForm::~TUpdateForm()
{
    if (UpdateForm == this) {
        UpdateForm = nullptr;
    }
}

void TUpdateForm::FillNotice(const QString &notes, const QString &announcedVersion)
{
    auto lang = [](const char *key) {
        const QString name = QString::fromLatin1(key);
        return GetLocalizedMessage(name, name);
    };
    ui->HtmlViewer1->setHtml(notes);
    ui->Label1->setText(announcedVersion);
    ui->Label4->setText(lang("upd_current_version") + QStringLiteral(": ") +
                        (*App)["const"]["version"].Val().ToString() + QStringLiteral(" x64"));
    ui->Label5->setText(lang("upd_info_text"));
    setWindowTitle(lang("upd_caption"));
    ui->CheckBox1->setText(lang("upd_stop_notify"));
    ui->CheckBox1->setChecked(false);
}

void TUpdateForm::FormCloseQuery()
{
    StoreIgnoredVersion();
}

void TUpdateForm::Button1Click()
{
    hide();
    StoreIgnoredVersion();
}

void TUpdateForm::StoreIgnoredVersion()
{
    const QString version = ui->Label1->text();
    if (!ui->CheckBox1->isChecked() || version.isEmpty() || !App) {
        return;
    }
    try {
        Updater::WriteSystemDat({{"ignore_ver", version}});
        (*App)["system_settings"]["ignore_ver"].SetVal(version);
    } catch (const std::exception &) {
        // The version may be announced again; nothing else depends on the store.
    }
}

} // namespace Tarn
