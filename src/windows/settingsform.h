#pragma once

// The settings window: the program settings (system/program.dat), the program's menu file
// (system/menu.dat) and the hosts file, each shown when the window is shown and written back by Save.
// The program creates it hidden at start; start-up gives it the texts of the chosen language and loads
// its help pages. Saved settings take effect at the next start; App['settings'] never changes here.

#include <QList>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

namespace Ui {
class TSettingsForm;
} // namespace Ui

class QCheckBox;
class QSlider;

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

    // Asks the program to restart; start-up sets it. Save && Restart calls it after a save without error.
    std::function<void()> RestartRequest;

    // Fills tab index (0 to 6) from system/program.dat and system/menu.dat when load is true, from their
    // copies in system/default when it is false; the hosts tab and the autostart box always show the
    // hosts file and the autostart entry. Does nothing unless the program runs. A file that cannot be read
    // or a setting missing from it is reported in the general log; the tab keeps what it showed.
    void reset_tabb(int index, bool load);
    // Writes the autostart entry, program.dat, menu.dat and (when its tab was edited) the hosts file, shows
    // the outcome in the status bar and, for Save && Restart without error, asks for the restart. A tab
    // whose stored file could not be read when it was last loaded is not saved from its controls: its
    // part of the file stays as the file holds it, and the status bar and the log name the file.
    void saveClick();

protected:
    void showEvent(QShowEvent *event) override;
    // Ctrl+C with any further modifiers copies the selection of a help pane.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The tabs whose file is not program.dat, by index; the tabs before them show program.dat.
    static constexpr int MenuEditorTab = 5;
    static constexpr int HostsTab = 6;

    void FormShow();
    // The design's size, bounded by the screen the window is on; the tabs scroll on a smaller screen.
    void FitScreen();
    void PageControl1Change();
    void resetClick();
    void reset_tabClick();
    void BtnReloadClick();
    void l_save_and_restartClick();
    void WriteValueLabel(const QSlider *bar);
    // The check boxes of the menu tab, each with the setting of the same name.
    QList<std::pair<QCheckBox *, const char *>> MenuCheckBoxes() const;
    void ShowPositionTip(QSlider *bar);

    // Each returns "" or why its file could not be read.
    QString LoadSettingsTab(int index, const QString &sfile);
    QString LoadMenuFile(const QString &menufile);
    QString LoadHostsFile(const QString &hostsfile);
    void LoadGeneral(AssocArrays::TAssoc &general);
    void LoadModules(AssocArrays::TAssoc &modules);
    void LoadEnvironment(AssocArrays::TAssoc &environment);
    void LoadProjects(AssocArrays::TAssoc &projects);
    void LoadMenu(AssocArrays::TAssoc &menu);
    void BuildEngineLists();

    void SaveGeneral(AssocArrays::TAssoc &general) const;
    void SaveModules(AssocArrays::TAssoc &modules) const;
    void SaveProjects(AssocArrays::TAssoc &projects) const;
    void SaveMenu(AssocArrays::TAssoc &menu) const;
    // The parts of tarr whose tabs could not be read replaced by what the file holds.
    void KeepUnreadTabs(AssocArrays::TAssoc &tarr, AssocArrays::TAssoc &stored) const;
    QString SaveSettingsFile(const QString &path) const;
    // Each returns "" or the reason its write failed; the object it names goes to *object.
    QString SaveAutostart(QString *object) const;
    QString SaveMenuFile(QString *object);
    QString SaveHostsFile(QString *object);

    std::unique_ptr<Ui::TSettingsForm> ui;
    // True only while a save started by Save && Restart runs.
    bool restart_btn_pressed = false;
    // How the hosts tab's text goes back to the file: Latin-1 when the file was not valid UTF-8.
    bool hostsLatin1 = false;
    // Per tab, why its stored file could not be read at its last loading; "" when the tab shows what
    // the file holds, or the file was missing.
    std::array<QString, HostsTab + 1> unread;
    // general.terminal_command as loaded, in JSON: the Linux terminal has no control of its own but a
    // save keeps it. "" when the file has none.
    QString terminalCommand;
    // The line break of the menu file the memo was read from.
    QString menuLineEnd = QStringLiteral("\r\n");
};

extern TSettingsForm *SettingsForm;

} // namespace Tarn
