/*
 * Displays HTML while deciding itself what is loaded and where links lead. The document requests
 * its images from loadResource, which returns only bytes contained in the address itself, and a
 * click reaches OpenLink through a signal.
 */
#include "windows/notesview.h"

#include <QDesktopServices>
#include <QKeyEvent>

namespace Tarn {

namespace {

// The payload of "data:[<media type>][;base64],<data>"; empty for anything else.
QByteArray DataUrlPayload(const QUrl &url)
{
    if (url.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) != 0) {
        return {};
    }
    const QByteArray encoded = url.toEncoded(QUrl::RemoveScheme);
    // Searched while still percent-encoded, so an escaped comma (%2C) in the header does not end
    // it early.
    const qsizetype comma = encoded.indexOf(',');
    if (comma < 0) {
        return {};
    }
    const QByteArray header = encoded.left(comma);
    const QByteArray payload = QByteArray::fromPercentEncoding(encoded.mid(comma + 1));
    return header.endsWith(";base64") ? QByteArray::fromBase64(payload) : payload;
}

} // namespace

TNotesView::TNotesView(QWidget *parent) : QTextBrowser(parent)
{
    // Without this a click would make the browser load the target in place of the notes.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, &TNotesView::OpenLink);
}

QVariant TNotesView::loadResource(int type, const QUrl &name)
{
    Q_UNUSED(type);
    const QByteArray payload = DataUrlPayload(name);
    // The base class is not called, as it would try to read the name as a file.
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
