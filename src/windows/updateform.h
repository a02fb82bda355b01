#pragma once

// The notice of a new version. The program creates it hidden at start, and its widgets with the first
// notice: only the update check fills and shows it. With its box ticked, OK or a close request stores the
// announced version as the one not to announce again. Its release notes are shown in a view that reaches
// nothing outside.

#include <QTextBrowser>
#include <QWidget>
#include <memory>

namespace Ui {

class TUpdateForm;

} // namespace Ui

namespace Tarn {

class TUpdateForm : public QWidget
{
    Q_OBJECT

public:
    explicit TUpdateForm(QWidget *parent = nullptr);
    ~TUpdateForm() override;

    // The notes (HTML), the announced version, the running version and the texts of the language; the
    // box unticked. Makes the widgets the first time. Main thread (reads App).
    void FillNotice(const QString &notes, const QString &announcedVersion);

    // The window's own answer to a close request, run by the close guard after it hid or closed the
    // window.
    void FormCloseQuery();

private:
    void Button1Click();
    // With the box ticked and a version announced: system.dat first, then App; a failure changes
    // neither.
    void StoreIgnoredVersion();

    std::unique_ptr<Ui::TUpdateForm> ui;
};

extern TUpdateForm *UpdateForm;

// The release notes of the update notice: HTML that a remote server sent, shown without anything that
// could reach out from here. Only images inlined as data: URLs load; no file, resource or remote
// address is read; a link opens in the desktop's browser when clicked, and only for http and https.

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
