#pragma once

// The notice of a new version. The program creates it hidden at start; only the update check fills
// and shows it. With its box ticked, OK or a close request stores the announced version as the one
// not to announce again.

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
    // box unticked. Main thread (reads App).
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

} // namespace Tarn
