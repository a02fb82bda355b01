#include "startup/closeguard.h"

#include "core/globals.h"

#include <QEvent>
#include <QWidget>

namespace Tarn {

namespace {

class CloseGuard : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Close) {
            return false;
        }
        auto *window = static_cast<QWidget *>(watched);
        if (can_exit) {
            window->setAttribute(Qt::WA_DeleteOnClose);
            return false;
        }
        event->ignore();
        window->hide();
        return true;
    }
};

} // namespace

void HideInsteadOfClose(QWidget *window)
{
    window->installEventFilter(new CloseGuard(window));
}

} // namespace Tarn
