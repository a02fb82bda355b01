#pragma once

// The log viewer: the tree of the logs under <root>/logs on the left and up to four read-only panels
// on the right, each showing the last lines of one log with its path and size. Panels are filled by a
// click, Enter, a drop of a tree node or the tree's popup menu, and reload on demand or, while the
// automatic reload is on and the window is shown, every second when their log's size changed. The
// program creates it hidden at start; start-up gives it the texts of the chosen language, the items of
// its popup menu and the grouping switch. Main thread; a log is read on a worker thread and shown
// once read.

#include <QWidget>
#include <array>
#include <memory>
#include <optional>

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QTimer;
class QTreeWidgetItem;

namespace Ui {
class TLogForm;
} // namespace Ui

namespace Tarn {

namespace AssocArrays {
class TAssoc;
} // namespace AssocArrays

class TLogForm : public QWidget
{
    Q_OBJECT

public:
    enum class TViewMode { vmSingle, vmDual, vmSingleWithSecondary, vmQuad };

    // Lines shown when the lines field holds no integer, and the fewest lines shown.
    static constexpr int DEFAULT_LOG_LINES = 1000;
    static constexpr int MIN_LOG_LINES = 1;
    static constexpr int AUTO_RELOAD_INTERVAL_MS = 1000;
    // The lines field has no maximum, so a panel reads at most this much of the end of its log.
    static constexpr qint64 MAX_LOG_TAIL_BYTES = 16 * 1024 * 1024;
    // A longer text is shown a slice of about this many characters at a time.
    static constexpr qsizetype FILL_SLICE_CHARS = 256 * 1024;

    explicit TLogForm(QWidget *parent = nullptr);
    ~TLogForm() override;

    // The popup menu of the log tree: its items open the selected log in memo panel n (the item's tag,
    // kept in QAction::data()); an item's status tip names the icon that the menu shows for it.
    QMenu *const TreeMenu;
    // Domain logs grouped by project category or top-level domain; start-up sets it.
    bool group = false;

    // Captions, hints, the icon glyphs of the tool buttons and the texts of the empty panels.
    void SetStartupTexts(AssocArrays::TAssoc &lang);

    // Rebuilds the tree from Directory, keeping the expanded nodes. Only while the program runs.
    void ScanLogFiles(const QString &Directory, bool GroupByTLD);
    // Shows the panels of Mode. Only while the program runs.
    void ApplyViewMode(TViewMode Mode);
    TViewMode CurrentViewMode() const { return fCurrentViewMode; }
    // True while a panel's log is read (on a worker thread) or not yet wholly shown.
    bool Reading() const;
    // The popup item's tag n (1 to 5) names the panel that the selected log is loaded into; without a
    // selected node the panel reloads its own log.
    void MenuItemClick(QAction *item);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct TMemoPanel
    {
        QPlainTextEdit *Memo = nullptr;
        // The log's path relative to the logs folder.
        QLabel *FileLabel = nullptr;
        QLabel *SizeLabel = nullptr;
        // The log's size when the text last changed; -2 reads it whatever its size.
        qint64 Tag = 0;
        // What the memo shows, so that a reload compares without asking the memo for its text.
        QString Text;
        // How much of Text the memo holds; less while a long text is shown slice by slice.
        qsizetype Filled = 0;
        bool ScrollWhenFilled = false;
        // The latest read handed to the pool; the result of an earlier one is dropped.
        quint64 Request = 0;
        bool Reading = false;
    };
    static constexpr int MirrorPanel = 4;
    static constexpr int ForceRead = -2;

    void InitializeMemoPanels();
    void FormShow();
    static void ScrollMemoToEnd(QPlainTextEdit *Memo);
    void SetMemoText(TMemoPanel &panel, const QString &text);
    void FillSlices();
    void ScrollToEnd(TMemoPanel &panel);
    int GetLogLinesCount() const;
    void LoadLogToMemo(QTreeWidgetItem *Node, int Target, bool IsFromDragDrop, bool ScroolToDown);
    // Reads the log on the pool and shows it in panel Target once read.
    void ReadLog(int Target, const QString &FullPath, bool ScroolToDown);
    // Shows the log's path and size and, unless LogContent is none, its text.
    void ShowLog(int Target, const QString &FullPath, bool exists, qint64 FileSize,
                 const std::optional<QString> &LogContent, bool ScroolToDown);
    void ReloadAllLogs(bool force, bool ScroolToDown);
    // Opens node in the panel, read whatever the log's size.
    void OpenIn(QTreeWidgetItem *node, int panel, bool IsFromDragDrop);
    void ToggleAutoReload();
    void SetTimerState(bool Enabled);
    void timerTimer();
    bool numKeyPress(QKeyEvent *event);
    void numExit();
    bool MemoDragEvent(int panel, QEvent *event);
    static bool IsApplicationReady();

    std::unique_ptr<Ui::TLogForm> ui;
    QTimer *const timer;
    QTimer *const fillTimer;
    TViewMode fCurrentViewMode = TViewMode::vmSingle;
    std::array<TMemoPanel, 5> FMemoPanels;
    bool fAutoReload = false;
    // Set once the first showing has loaded the general log.
    bool fGeneralLogShown = false;
};

extern TLogForm *LogForm;

} // namespace Tarn
