/*
 * Shows the logs folder as a tree and the last lines of chosen logs in one, two or four panels. A
 * node opened, dropped or picked from the menu goes through OpenIn to LoadLogToMemo, which decides
 * whether a read is needed; ReadLog reads on a pool thread and returns to the main thread for
 * ShowLog, and long texts then enter the panel in slices. Reloads take the same path without a
 * node, using the path in the panel's label. Each panel's Tag holds the file size that lets a
 * timed reload skip unchanged logs.
 */
#include "windows/logform.h"

#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/runonmain.h"
#include "core/utils_files.h"
#include "core/utils_logtail.h"
#include "glyphs/iconfonts.h"
#include "platform/handover.h"
#include "runtime/handlerguard.h"
#include "runtime/lang.h"
#include "ui_logform.h"
#include "windows/logtree.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QThreadPool>
#include <QTimer>
#include <QTreeWidgetItemIterator>
#include <algorithm>

namespace Tarn {

TLogForm *LogForm = nullptr;

namespace {

constexpr int GlyphPixels = 14;
constexpr int MemoPixels = 12;

QString LogsFolder()
{
    return root_dir + QStringLiteral("/logs/");
}

bool IsFile(const QString &path)
{
    return QFileInfo(path).isFile();
}

} // namespace

TLogForm::TLogForm(QWidget *parent)
    : QWidget(parent), TreeMenu(new QMenu(this)), ui(std::make_unique<Ui::TLogForm>()),
      timer(new QTimer(this)), fillTimer(new QTimer(this))
{
    ui->setupUi(this);
    const QFont solid = Glyphs::IconFont(Glyphs::IconFace::Solid, GlyphPixels);
    for (QToolButton *button : {ui->Reload, ui->Collapse, ui->Expand}) {
        button->setFont(solid);
    }
    const QFont regular = Glyphs::IconFont(Glyphs::IconFace::Regular, GlyphPixels);
    for (QToolButton *button : {ui->AutoReload, ui->EyeButton}) {
        button->setFont(regular);
    }

    // With an interval of 0 the timer fires once the pending window events are handled, so the
    // fill yields to them between slices.
    fillTimer->setInterval(0);
    connect(fillTimer, &QTimer::timeout, this, &TLogForm::FillSlices);
    timer->setObjectName(QStringLiteral("timer"));
    timer->setInterval(AUTO_RELOAD_INTERVAL_MS);
    connect(timer, &QTimer::timeout, this, &TLogForm::timerTimer);

    InitializeMemoPanels();
    ui->LogsList->setContextMenuPolicy(Qt::NoContextMenu);
    // Qt emits this signal only under the custom menu policy, so the policy set in ApplyViewMode
    // decides whether the menu can open.
    connect(ui->LogsList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { TreeMenu->popup(ui->LogsList->viewport()->mapToGlobal(pos)); });
    connect(ui->LogsList, &TLogTree::OpenRequested, this,
            [this](QTreeWidgetItem *node) { OpenIn(node, 0, false); });
    connect(TreeMenu, &QMenu::triggered, this, &TLogForm::MenuItemClick);
    ui->num->installEventFilter(this);

    connect(ui->Reload, &QToolButton::clicked, this, [this] {
        if (IsApplicationReady()) {
            ScanLogFiles(LogsFolder(), group);
        }
    });
    connect(ui->Expand, &QToolButton::clicked, this, [this] {
        if (IsApplicationReady()) {
            ui->LogsList->expandAll();
            ui->LogsList->scrollToTop();
        }
    });
    connect(ui->Collapse, &QToolButton::clicked, this, [this] {
        if (IsApplicationReady()) {
            ui->LogsList->collapseAll();
            ui->LogsList->scrollToTop();
        }
    });
    connect(ui->EyeButton, &QToolButton::clicked, this, [this] {
        if (IsApplicationReady()) {
            // The modulo leads from the last of the four modes, 3, back to 0.
            ApplyViewMode(TViewMode((int(fCurrentViewMode) + 1) % 4));
        }
    });
    connect(ui->AutoReload, &QToolButton::clicked, this, [this] {
        if (IsApplicationReady()) {
            ToggleAutoReload();
        }
    });
    connect(ui->ReloadLog, &QPushButton::clicked, this, [this] { ReloadAllLogs(true, true); });
    connect(ui->CloseWindow, &QPushButton::clicked, this, &QWidget::hide);
    connect(ui->LeftSplitter, &QSplitter::splitterMoved, this, [this] { ApplyViewMode(fCurrentViewMode); });
    ApplyViewMode(TViewMode::vmSingle);
}

TLogForm::~TLogForm()
{
    if (LogForm == this) {
        LogForm = nullptr;
    }
}

void TLogForm::InitializeMemoPanels()
{
    // The position in this table is the panel number used throughout: 0 top left, 1 top right, 2
    // bottom left, 3 bottom right. The last one is the lower panel of the mode with a secondary
    // log and repeats panel 1.
    FMemoPanels = {{
        {ui->MemoTopLeft, ui->TLFileLabel, ui->TLSizeLabel, 0, {}},
        {ui->MemoTopRight, ui->TRFileLabel, ui->TRSizeLabel, 0, {}},
        {ui->MemoBottomLeft, ui->BLFileLabel, ui->BLSizeLabel, 0, {}},
        {ui->MemoBottomRight, ui->BRFileLabel, ui->BRSizeLabel, 0, {}},
        {ui->MemoBottomLeft2, ui->BLFileLabel2, ui->BLSizeLabel2, 0, {}},
    }};
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(MemoPixels);
    for (TMemoPanel &panel : FMemoPanels) {
        panel.Memo->setFont(font);
        // A log shown a slice at a time is no edit to undo.
        panel.Memo->setUndoRedoEnabled(false);
        panel.Text = panel.Memo->toPlainText();
        // Filled equal to the text's length means nothing is left to fill.
        panel.Filled = panel.Text.size();
        // Drag events of a scroll area arrive at its viewport, so both the drop permission and the
        // filter go there.
        panel.Memo->viewport()->setAcceptDrops(true);
        panel.Memo->viewport()->installEventFilter(this);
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
    const QString drag = text("logs_empty_drag");
    for (TMemoPanel &panel : FMemoPanels) {
        // LoadLogToMemo compares the label with this same language text to see that no log is
        // open, so the two must stay equal.
        panel.FileLabel->setText(empty);
        SetMemoText(panel, drag);
    }
}

// Guards the handlers below: until RunState rises above 0 they leave the panels and the tree as
// they are.
bool TLogForm::IsApplicationReady()
{
    return RunState > 0;
}

void TLogForm::ScanLogFiles(const QString &Directory, bool GroupByTLD)
{
    if (!IsApplicationReady()) {
        return;
    }
    TAssoc &app = *App;
    // Without a domains entry the scan works with an empty category table.
    const LogViewer::TDomainCategories categories =
        app.IsSet("domains") ? LogViewer::FillDomainCache(app["domains"]) : LogViewer::TDomainCategories();
    ui->LogsList->Rebuild(LogViewer::ScanLogFiles(Directory, categories, GroupByTLD, Lang("tld_domains")));
}

// Panel 0 shows in each mode. Dual adds panel 1 at the right, the secondary mode puts its copy
// below, and quad shows panels 0 to 3. This also runs at each resize and move of the left
// splitter, since the halves are computed in pixels.
void TLogForm::ApplyViewMode(TViewMode Mode)
{
    if (!IsApplicationReady()) {
        return;
    }
    fCurrentViewMode = Mode;
    using enum TViewMode;
    const bool right = Mode == vmDual || Mode == vmQuad;
    const bool lower = Mode == vmSingleWithSecondary || Mode == vmQuad;
    // The handle is taken off before halving: a width of 805 with a handle of 5 gives two parts of
    // 400.
    const int W = (ui->RightPanel->contentsRect().width() - ui->CenterSplitter->handleWidth()) / 2;
    const int H = (ui->RightPanel->contentsRect().height() - ui->SplitterLeft->handleWidth()) / 2;

    ui->PanelRight->setVisible(right);
    ui->MemoTopRight->setVisible(right);
    ui->PanelBottomLeft->setVisible(lower);
    ui->MemoBottomLeft->setVisible(Mode == vmQuad);
    ui->MemoBottomRight->setVisible(Mode == vmQuad);
    if (right) {
        ui->CenterSplitter->setSizes({W, W});
    }
    if (lower) {
        ui->SplitterLeft->setSizes({H, H});
        // The lower left header carries two pairs of labels; quad shows those of panel 2, the
        // secondary mode those of the copy.
        for (QWidget *control :
             {static_cast<QWidget *>(ui->BLFileLabel), static_cast<QWidget *>(ui->BLSizeLabel)}) {
            control->setVisible(Mode == vmQuad);
        }
        for (QWidget *control :
             {static_cast<QWidget *>(ui->BLFileLabel2), static_cast<QWidget *>(ui->BLSizeLabel2)}) {
            control->setVisible(Mode == vmSingleWithSecondary);
        }
    }
    ui->MemoBottomLeft2->setVisible(Mode == vmSingleWithSecondary);
    if (right) {
        ui->PanelBottomRight->setVisible(Mode == vmQuad);
    }
    if (Mode == vmQuad) {
        ui->SplitterRight->setSizes({H, H});
    }

    // The two modes not named here keep the policy that is in force.
    if (Mode == vmSingle) {
        ui->LogsList->setContextMenuPolicy(Qt::NoContextMenu);
    } else if (Mode == vmDual) {
        ui->LogsList->setContextMenuPolicy(Qt::CustomContextMenu);
    }
    if (Mode != vmSingle) {
        for (QAction *item : TreeMenu->actions()) {
            const int tag = item->data().toInt();
            // Tags 1 and 2 stand for panels 0 and 1, which have a place in each mode but single;
            // the others need quad.
            item->setVisible(tag == 1 || tag == 2 || Mode == vmQuad);
        }
    }

    for (const TMemoPanel &panel : FMemoPanels) {
        // isVisibleTo asks whether the panel would show with the window, so the answer holds while
        // the window itself is hidden.
        if (panel.Memo->isVisibleTo(this)) {
            ScrollMemoToEnd(panel.Memo);
        }
    }
}

void TLogForm::ScrollMemoToEnd(QPlainTextEdit *Memo)
{
    if (Memo->document()->isEmpty()) {
        return;
    }
    Memo->setTextCursor(QTextCursor(Memo->document()->lastBlock()));
    Memo->ensureCursorVisible();
    // Showing the caret's line may leave part of it below the view.
    Memo->verticalScrollBar()->setValue(Memo->verticalScrollBar()->maximum());
}

void TLogForm::ScrollToEnd(TMemoPanel &panel)
{
    // During a fill the end of the text is not in the panel yet, so the wish is only noted and
    // FillSlices scrolls after the last slice.
    if (panel.Filled < panel.Text.size()) {
        panel.ScrollWhenFilled = true;
    } else {
        ScrollMemoToEnd(panel.Memo);
    }
}

// Text takes the whole new text at once while the widget may lag behind, so comparisons must use
// Text. The scroll wish is dropped with the old text, hence ScrollToEnd has to be called after
// this, not before.
void TLogForm::SetMemoText(TMemoPanel &panel, const QString &text)
{
    panel.Text = text;
    panel.ScrollWhenFilled = false;
    if (text.size() <= FILL_SLICE_CHARS) {
        panel.Memo->setPlainText(text);
        // This also ends a fill of the previous text that was still going on.
        panel.Filled = text.size();
        return;
    }
    panel.Memo->clear();
    panel.Filled = 0;
    fillTimer->start();
}

// A long text goes into its panel a slice of whole lines at a time, so that the main thread answers
// the tray and the API between slices.
void TLogForm::FillSlices()
{
    bool more = false;
    for (TMemoPanel &panel : FMemoPanels) {
        if (panel.Filled >= panel.Text.size()) {
            continue;
        }
        // The slice ends at the first line feed at or after its minimum length. Were that 1000
        // characters, with the next feed at 1040, the slice would stop at 1040 and the feed itself
        // would open the next one. With no feed left, the rest goes in whole.
        const qsizetype cut = panel.Text.indexOf(u'\n', panel.Filled + FILL_SLICE_CHARS);
        const qsizetype end = cut < 0 ? panel.Text.size() : cut;
        QTextCursor cursor(panel.Memo->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(QStringView(panel.Text).mid(panel.Filled, end - panel.Filled).toString());
        panel.Filled = end;
        if (panel.Filled < panel.Text.size()) {
            more = true;
        } else if (panel.ScrollWhenFilled) {
            panel.ScrollWhenFilled = false;
            ScrollMemoToEnd(panel.Memo);
        }
    }
    // One timer serves all panels and stops only when none has text left.
    if (!more) {
        fillTimer->stop();
    }
}

int TLogForm::GetLogLinesCount() const
{
    bool isInteger = false;
    const int lines = ui->num->text().toInt(&isInteger);
    // An empty field, other text and a number too big for int all fail the conversion and give the
    // default. There is no upper bound here; ReadLog caps the bytes it reads instead.
    if (!isInteger) {
        return DEFAULT_LOG_LINES;
    }
    return lines < MIN_LOG_LINES ? MIN_LOG_LINES : lines;
}

// With a node this opens its log in the panel; without one it reloads the log the panel shows.
void TLogForm::LoadLogToMemo(QTreeWidgetItem *Node, int Target, bool IsFromDragDrop, bool ScroolToDown)
{
    TMemoPanel &target = FMemoPanels[Target];
    const QString title = target.FileLabel->text();
    // The file label doubles as the record of the open log: its text is the path below the logs
    // folder, unless it is empty or the "empty log" text.
    const bool IsBaseLogFile = Node == nullptr && !title.isEmpty() && title != Lang("logs_empty_log");
    QString FullPath;
    if (IsBaseLogFile) {
        FullPath = title;
    } else if (Node == nullptr) {
        return;
    } else {
        FullPath = TLogTree::GetFullLogPath(Node);
        if (Node->childCount() == 0 && !IsFile(LogsFolder() + FullPath)) {
            // A leaf whose file is gone since the scan leaves the tree, and the panel keeps what
            // it shows.
            ui->LogsList->RemoveNode(Node);
            return;
        }
    }
    const QString fullFilePath = LogsFolder() + FullPath;
    const bool exists = IsFile(fullFilePath);
    const qint64 FileSize = exists ? Utils::File_GetSize(fullFilePath) : 0;
    if (!exists && !IsBaseLogFile) {
        // A folder, group or domain node opens nothing.
        return;
    }
    const bool force = IsFromDragDrop || target.Tag == ForceRead;
    // An unchanged size means no read, only fresh labels. A missing file has size 0, which ShowLog
    // stores along with the "not found" text, so the next timed reload ends up here and does not
    // set the message again.
    if (!force && FileSize == target.Tag) {
        ShowLog(Target, FullPath, exists, FileSize, std::nullopt, ScroolToDown);
    } else if (!exists) {
        ShowLog(Target, FullPath, exists, FileSize, Lang("logs_file_not_found"), ScroolToDown);
    } else if (force || !target.Reading) {
        // A timed reload does not start a second read while one is under way; a forced one does
        // and thereby voids the first.
        ReadLog(Target, FullPath, ScroolToDown);
    }
}

void TLogForm::ReadLog(int Target, const QString &FullPath, bool ScroolToDown)
{
    TMemoPanel &target = FMemoPanels[Target];
    // The number tells a late result from a current one: if read 5 starts while 4 still runs, 4
    // returns, finds 5 in the panel and is dropped, and Reading stays true for 5.
    const quint64 request = ++target.Request;
    target.Reading = true;
    // Reloads while the read goes on ask for this log.
    target.FileLabel->setText(FullPath);
    const QString file = LogsFolder() + FullPath;
    // The line count comes from a widget, so it is fetched here on the main thread and copied into
    // the task.
    const int LogLines = GetLogLinesCount();
    const QPointer<TLogForm> form(this);
    QThreadPool::globalInstance()->start(Platform::HandedOver([=] {
        RunPoolTask(QStringLiteral("TLogForm.ReadLog"), [&] {
            // The reader counts a final line feed as a line of its own; one more and a cut in the text
            // give LogLines lines whether or not the log ends with a line feed.
            qint64 FileSize = 0;
            QString LogContent = Utils::TailLastNLines_ByLF(
                Utils::File_ReadLog(file, qint64(LogLines) + 1, FileSize, MAX_LOG_TAIL_BYTES), LogLines);
            // The text panel breaks lines at line feeds; a CR before one would show as a second break.
            LogContent.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            // The locals are taken by reference, so they must outlive this call's run on the main
            // thread.
            RunOnMain([&] {
                // A later read of the panel, or the window's end, makes this one void.
                if (form == nullptr || form->FMemoPanels[Target].Request != request) {
                    return;
                }
                form->FMemoPanels[Target].Reading = false;
                form->ShowLog(Target, FullPath, true, FileSize, LogContent, ScroolToDown);
            });
        });
    }));
}

void TLogForm::ShowLog(int Target, const QString &FullPath, bool exists, qint64 FileSize,
                       const std::optional<QString> &LogContent, bool ScroolToDown)
{
    TMemoPanel &target = FMemoPanels[Target];
    bool ContentChanged = false;
    // No content means the text stays and only labels and scrolling are renewed. The size enters
    // Tag together with the new text.
    if (LogContent && target.Text != *LogContent) {
        target.Tag = FileSize;
        SetMemoText(target, *LogContent);
        ContentChanged = true;
    }
    target.FileLabel->setText(FullPath);
    target.SizeLabel->setText(exists ? Utils::File_ConvertBytes(FileSize, Description) : QString());
    // New text scrolls to the end even if the caller did not ask, so a growing log stays at its
    // last lines; unchanged text keeps the user's place.
    if (ScroolToDown || ContentChanged) {
        ScrollToEnd(target);
    }
    // Panel 1 has two faces, at the right and at the lower left. Both get the same log here, so a
    // change of mode needs no new read.
    if (Target == 1) {
        TMemoPanel &mirror = FMemoPanels[MirrorPanel];
        mirror.FileLabel->setText(FullPath);
        if (ContentChanged) {
            SetMemoText(mirror, *LogContent);
        }
        mirror.SizeLabel->setText(target.SizeLabel->text());
        if (ScroolToDown || ContentChanged) {
            ScrollToEnd(mirror);
        }
    }
}

bool TLogForm::Reading() const
{
    return std::any_of(FMemoPanels.begin(), FMemoPanels.end(), [](const TMemoPanel &panel) {
        // A panel still being filled counts as reading, so this turns false only when the whole
        // text is in place.
        return panel.Reading || panel.Filled < panel.Text.size();
    });
}

void TLogForm::ReloadAllLogs(bool force, bool ScroolToDown)
{
    if (!IsApplicationReady()) {
        return;
    }
    // The entries follow the panel numbers. Panel 1 counts as shown when either of its faces is.
    const bool shown[] = {
        true,
        ui->MemoTopRight->isVisibleTo(this) || ui->MemoBottomLeft2->isVisibleTo(this),
        ui->MemoBottomLeft->isVisibleTo(this),
        ui->MemoBottomRight->isVisibleTo(this),
    };
    for (int panel = 0; panel < int(std::size(shown)); ++panel) {
        if (shown[panel]) {
            LoadLogToMemo(nullptr, panel, force, ScroolToDown);
        }
    }
}

void TLogForm::OpenIn(QTreeWidgetItem *node, int panel, bool IsFromDragDrop)
{
    // Without this, a new log that happens to be as long as the shown one, say 2048 bytes each,
    // would pass for unchanged and not be read.
    FMemoPanels[panel].Tag = ForceRead;
    LoadLogToMemo(node, panel, IsFromDragDrop, true);
}

void TLogForm::MenuItemClick(QAction *item)
{
    const int tag = item->data().toInt();
    // Tags are one higher than panel numbers, so tag 2 opens panel 1. An action without data
    // yields 0 and is ignored.
    if (IsApplicationReady() && tag >= 1 && tag <= int(FMemoPanels.size())) {
        OpenIn(ui->LogsList->SelectedNode(), tag - 1, false);
    }
}

void TLogForm::ToggleAutoReload()
{
    fAutoReload = !fAutoReload;
    SetTimerState(fAutoReload);
    // The clock is drawn filled while the reload is on.
    ui->AutoReload->setFont(
        Glyphs::IconFont(fAutoReload ? Glyphs::IconFace::Solid : Glyphs::IconFace::Regular, GlyphPixels));
}

void TLogForm::SetTimerState(bool Enabled)
{
    if (Enabled) {
        timer->start();
    } else {
        timer->stop();
    }
}

void TLogForm::timerTimer()
{
    // Stopped during the reload and started again after it, so the interval counts from the end of
    // one reload to the next. A hidden window skips the reload but keeps the timer going.
    timer->stop();
    if (!IsApplicationReady()) {
        return;
    }
    if (isVisible()) {
        RunGuarded(QStringLiteral("TLogForm.timerTimer"), [this] { ReloadAllLogs(false, false); });
    }
    if (fAutoReload) {
        timer->start();
    }
}

void TLogForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as a restore from minimised; only
    // a show by the program runs FormShow.
    if (!event->spontaneous() && IsApplicationReady()) {
        FormShow();
    }
}

void TLogForm::FormShow()
{
    // The scan comes first because the selection below looks for its node in the tree. Later shows
    // keep a tree that has entries.
    if (ui->LogsList->topLevelItemCount() == 0) {
        ScanLogFiles(LogsFolder(), group);
    }
    // Done once per window, so that showing it again keeps the logs the user has opened.
    if (!fGeneralLogShown) {
        fGeneralLogShown = true;
        // By its name on disk; the tree shows it capitalised.
        ui->TLFileLabel->setText(QStringLiteral("general.log"));
        FMemoPanels[0].Tag = ForceRead;
        // With no node given, the path is taken from the label set just above.
        LoadLogToMemo(nullptr, 0, true, true);
        for (QTreeWidgetItemIterator it(ui->LogsList); *it != nullptr; ++it) {
            if ((*it)->text(0) == QLatin1String("General.log")) {
                ui->LogsList->SelectNode(*it);
                break;
            }
        }
    }
    ui->LogsList->setFocus();
}

void TLogForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    ApplyViewMode(fCurrentViewMode);
}

bool TLogForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->num) {
        if (event->type() == QEvent::KeyPress) {
            return numKeyPress(static_cast<QKeyEvent *>(event));
        }
        if (event->type() == QEvent::FocusOut) {
            numExit();
        }
        // The field still handles the event itself, which a change of focus needs.
        return false;
    }
    for (int panel = 0; panel < int(FMemoPanels.size()); ++panel) {
        if (watched == FMemoPanels[panel].Memo->viewport()) {
            // A drop on the copy opens the log in panel 1, from where ShowLog brings it back to
            // the copy.
            return MemoDragEvent(panel == MirrorPanel ? 1 : panel, event);
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool TLogForm::numKeyPress(QKeyEvent *event)
{
    const bool ctrlOnly = event->modifiers() == Qt::ControlModifier;
    if (ctrlOnly && (event->key() == Qt::Key_A || event->key() == Qt::Key_C || event->key() == Qt::Key_V ||
                     event->key() == Qt::Key_X)) {
        // Select all, copy, paste and cut stay with the field, also for text that is no number.
        return false;
    }
    if (!IsApplicationReady()) {
        return false;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        ReloadAllLogs(true, true);
        return true;
    }
    const QString text = event->text();
    // True swallows the key. Printable characters other than 0 to 9 are held back, such as "a" or
    // "-", while arrows have no text and Backspace is not printable, so both pass. Pasted text
    // does not come through here, which is why the number is checked again when it is used.
    return !text.isEmpty() && text[0].isPrint() && !(text[0] >= u'0' && text[0] <= u'9');
}

void TLogForm::numExit()
{
    if (!IsApplicationReady()) {
        return;
    }
    // The same bounds as in GetLogLinesCount, so that the field ends up showing the number a
    // reload really uses.
    bool isInteger = false;
    const int lines = ui->num->text().toInt(&isInteger);
    if (!isInteger) {
        ui->num->setText(QString::number(DEFAULT_LOG_LINES));
    } else if (lines < MIN_LOG_LINES) {
        ui->num->setText(QString::number(MIN_LOG_LINES));
    }
}

bool TLogForm::MemoDragEvent(int panel, QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDragMoveEvent *>(event);
        // The answer is given for each move as well as on entry; true then keeps the text panel
        // from applying its own rules for dropped text.
        drag->setAccepted(TLogTree::IsNodeDrag(drag->mimeData()));
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        // The drag data only proves that a node is being dragged; which one it is comes from the
        // tree, and null refuses the drop.
        QTreeWidgetItem *node = ui->LogsList->DragNode();
        if (!IsApplicationReady() || !TLogTree::IsNodeDrag(drop->mimeData()) || node == nullptr) {
            drop->ignore();
            return true;
        }
        drop->acceptProposedAction();
        OpenIn(node, panel, true);
        return true;
    }
    default:
        return false;
    }
}

} // namespace Tarn
