#pragma once

// The IDN (punycode) converter window. The program creates it hidden at start; start-up gives it the
// texts of the chosen language.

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

private:
    std::unique_ptr<Ui::TConverterForm> ui;
};

extern TConverterForm *ConverterForm;

} // namespace Tarn
