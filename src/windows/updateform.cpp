/*
 * Shows the notice of a new version and remembers a refusal of it. FillNotice makes the widgets
 * once and refills them for each notice; the button and a close request both end in
 * StoreIgnoredVersion, which takes the version from the label. The notes go to a TNotesView, which
 * resolves data URLs itself and hands web links to the desktop.
 */
#include "windows/updateform.h"

#include "core/assocarrays.h"
#include "core/globals.h"
#include "runtime/lang.h"
#include "ui_updateform.h"
#include "windows/updatecheck.h"

#include <QDesktopServices>
#include <QKeyEvent>

namespace Tarn {

TUpdateForm *UpdateForm = nullptr;

TUpdateForm::TUpdateForm(QWidget *parent) : QWidget(parent)
{
}

// Defined here because unique_ptr needs the complete Ui::TUpdateForm to delete it.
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
    // The connection belongs to the first call too; made on each call, one click would run
    // Button1Click several times.
    if (!ui) {
        ui = std::make_unique<Ui::TUpdateForm>();
        ui->setupUi(this);
        ui->HtmlViewer1->document()->setDefaultFont(font());
        connect(ui->Button1, &QPushButton::clicked, this, &TUpdateForm::Button1Click);
    }
    ui->HtmlViewer1->setHtml(notes);
    ui->Label1->setText(announcedVersion);
    ui->Label4->setText(lang("upd_current_version") + QStringLiteral(": ") +
                        (*App)["const"]["version"].Val().ToString() + QStringLiteral(" x64"));
    ui->Label5->setText(lang("upd_info_text"));
    setWindowTitle(lang("upd_caption"));
    ui->CheckBox1->setText(lang("upd_stop_notify"));
    // A tick left from an earlier notice must not carry over to the version now announced.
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
    // A close request can come before the first notice, when there are no widgets to read.
    if (!ui) {
        return;
    }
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

namespace {

// The payload of "data:[<media type>][;base64],<data>"; empty for anything else.
QByteArray DataUrlPayload(const QUrl &url)
{
    if (url.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) != 0) {
        return {};
    }
    // The encoded form keeps escapes such as "%2C", so the first plain comma is the one that ends
    // the header.
    const QByteArray encoded = url.toEncoded(QUrl::RemoveScheme);
    const qsizetype comma = encoded.indexOf(',');
    if (comma < 0) {
        return {};
    }
    const QByteArray header = encoded.left(comma);
    // Escapes are undone before base64, as "%2B" may stand for "+". "data:image/png;base64,QUJD"
    // gives the header "image/png;base64" and the payload "ABC".
    const QByteArray payload = QByteArray::fromPercentEncoding(encoded.mid(comma + 1));
    return header.endsWith(";base64") ? QByteArray::fromBase64(payload) : payload;
}

} // namespace

TNotesView::TNotesView(QWidget *parent) : QTextBrowser(parent)
{
    // The view must not follow links by itself; it still emits anchorClicked, and OpenLink
    // decides.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, &TNotesView::OpenLink);
}

QVariant TNotesView::loadResource(int type, const QUrl &name)
{
    Q_UNUSED(type);
    const QByteArray payload = DataUrlPayload(name);
    // The base method is not called as a fallback, since it would look for files.
    return payload.isEmpty() ? QVariant() : QVariant(payload);
}

void TNotesView::keyPressEvent(QKeyEvent *event)
{
    if (event->modifiers().testFlag(Qt::ControlModifier) && event->key() == Qt::Key_C) {
        copy();
        event->accept();
        return;
    }
    QTextBrowser::keyPressEvent(event);
}

void TNotesView::OpenLink(const QUrl &link)
{
    const QString scheme = link.scheme().toLower();
    if (scheme == u"http" || scheme == u"https") {
        QDesktopServices::openUrl(link);
    }
}

} // namespace Tarn
