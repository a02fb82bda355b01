#include "windows/updateform.h"

#include "ui_updateform.h"

namespace Tarn {

TUpdateForm *UpdateForm = nullptr;

TUpdateForm::TUpdateForm(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::TUpdateForm>())
{
    ui->setupUi(this);
}

TUpdateForm::~TUpdateForm()
{
    if (UpdateForm == this) {
        UpdateForm = nullptr;
    }
}

} // namespace Tarn
