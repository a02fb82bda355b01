#pragma once

// The notice of a new version. The program creates it hidden at start.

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

private:
    std::unique_ptr<Ui::TUpdateForm> ui;
};

extern TUpdateForm *UpdateForm;

} // namespace Tarn
