#include "windows/converterform.h"

#include "core/assocarrays.h"
#include "ui_converterform.h"

namespace Tarn {

TConverterForm *ConverterForm = nullptr;

TConverterForm::TConverterForm(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::TConverterForm>())
{
    ui->setupUi(this);
}

TConverterForm::~TConverterForm()
{
    if (ConverterForm == this) {
        ConverterForm = nullptr;
    }
}

void TConverterForm::SetStartupTexts(AssocArrays::TAssoc &lang)
{
    setWindowTitle(lang["idn_caption"].Val().ToString());
    ui->source_title->setText(lang["idn_source_caption"].Val().ToString());
    ui->result_title->setText(lang["idn_result_caption"].Val().ToString());
    ui->copy_button->setText(lang["idn_button_caption"].Val().ToString());
}

} // namespace Tarn
