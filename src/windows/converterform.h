#pragma once

// The IDN (punycode) converter window. The program creates it hidden at start; start-up gives it the
// texts of the chosen language. It converts the name while the user types.

#include <QWidget>
#include <memory>

namespace Ui {
class TConverterForm;
} // namespace Ui

namespace Tarn {

namespace AssocArrays {
class TAssoc;
} // namespace AssocArrays

class TConverterForm : public QWidget
{
    Q_OBJECT

public:
    explicit TConverterForm(QWidget *parent = nullptr);
    ~TConverterForm() override;

    void SetStartupTexts(AssocArrays::TAssoc &lang);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void sourceChange();
    void copy_buttonClick();
    // Ctrl+A and Ctrl+C in the result, with or without further modifiers; true when the key was used.
    bool resultKeyDown(const QKeyEvent &key);

    std::unique_ptr<Ui::TConverterForm> ui;
};

extern TConverterForm *ConverterForm;

} // namespace Tarn
