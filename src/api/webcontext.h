#pragma once

// What the request handlers share with the server that runs them: the MIME table and web root, the
// tray hook of the exit routes, and the way to the main thread, which ends once the server stops.

#include "api/mimetable.h"

#include <QString>
#include <atomic>
#include <functional>

namespace Tarn::API {

struct TWebContext
{
    TMimeTable mime;
    QString publicHtml;              // canonical path of system/public_html
    std::function<void()> clearMenu; // empties the tray menu once an exit is asked for
    std::atomic<bool> stopping{false};
    std::atomic<int> inMainStep{0}; // connection threads waiting for the main thread right now

    // Runs step on the main thread and waits for it; false when it did not run because the program or
    // the server stops. An exception of step is thrown again here.
    bool OnMain(const std::function<void()> &step);
};

} // namespace Tarn::API
