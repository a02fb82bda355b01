#pragma once

// The release notes of the update notice: HTML that a remote server sent, shown without anything that
// could reach out from here. Only images inlined as data: URLs load; no file, resource or remote
// address is read; a link opens in the desktop's browser when clicked, and only for http and https.

#include <QTextBrowser>

namespace Tarn {

class TNotesView : public QTextBrowser
{
    Q_OBJECT

public:
    explicit TNotesView(QWidget *parent = nullptr);

    QVariant loadResource(int type, const QUrl &name) override;

protected:
    // Ctrl+C with or without further modifiers copies the selection.
    void keyPressEvent(QKeyEvent *event) override;

private:
    static void OpenLink(const QUrl &link);
};

} // namespace Tarn
