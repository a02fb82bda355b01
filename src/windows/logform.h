#pragma once

// The log viewer. The program creates it hidden at start; start-up gives it the texts of the chosen
// language and the items of its log-tree menu.

#include <QWidget>
#include <memory>

class QMenu;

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
    explicit TLogForm(QWidget *parent = nullptr);
    ~TLogForm() override;

    // The popup menu of the log tree: its items open the chosen log in memo panel n (the item's tag,
    // kept in QAction::data()); an item's status tip names the icon that the menu shows for it.
    QMenu *const TreeMenu;
    // Domain logs grouped by project category or top-level domain; start-up sets it.
    bool group = false;

    // Captions, hints, the icon glyphs of the tool buttons and the texts of the empty panels.
    void SetStartupTexts(AssocArrays::TAssoc &lang);

private:
    std::unique_ptr<Ui::TLogForm> ui;
};

extern TLogForm *LogForm;

} // namespace Tarn
