/*
 * Answers a window's close requests in an event filter that lives as the window's child: it hides
 * or closes first, then runs the window's own closeQuery.
 */
#include "startup/closeguard.h"

#include "core/globals.h"

#include <QEvent>
#include <QWidget>

namespace Tarn {

namespace {

class CloseGuard : public QObject
{
public:
    CloseGuard(QWidget *window, std::function<void()> closeQuery)
        : QObject(window), fCloseQuery(std::move(closeQuery))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Close) {
            return false;
        }
        auto *window = static_cast<QWidget *>(watched);
        // Read once, so the attribute and the returned answer agree even if closeQuery changes
        // can_exit.
        const bool closing = can_exit;
        if (closing) {
            window->setAttribute(Qt::WA_DeleteOnClose);
        } else {
            event->ignore();
            window->hide();
        }
        if (fCloseQuery) {
            fCloseQuery();
        }
        // True keeps the event from the window itself, so a window that was only hidden does not
        // handle it.
        return !closing;
    }

private:
    std::function<void()> fCloseQuery;
};

} // namespace

void HideInsteadOfClose(QWidget *window, std::function<void()> closeQuery)
{
    window->installEventFilter(new CloseGuard(window, std::move(closeQuery)));
}

} // namespace Tarn
