#pragma once

// The settings window. The program creates it hidden at start; start-up gives it the texts of the
// chosen language and loads its help pages.

#include <QWidget>
#include <memory>

namespace Ui {
class TSettingsForm;
} // namespace Ui

namespace Tarn {

namespace AssocArrays {
class TAssoc;
} // namespace AssocArrays

class TSettingsForm : public QWidget
{
    Q_OBJECT

public:
    explicit TSettingsForm(QWidget *parent = nullptr);
    ~TSettingsForm() override;

    // Loads each help pane from <root>/system/help/<language>/, else from its English folder; a page in
    // neither stays empty. Folder and file names are found ignoring case.
    void LoadHelpPanes(const QString &root, const QString &language);
    // Captions, hints, status texts and the lists whose entries come from the language (lang) and from
    // <root>/system/lang (the language list).
    void SetStartupTexts(AssocArrays::TAssoc &lang, const QString &root);

private:
    std::unique_ptr<Ui::TSettingsForm> ui;
};

extern TSettingsForm *SettingsForm;

} // namespace Tarn
