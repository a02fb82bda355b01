#pragma once

// The request handlers of the embedded server, run on its connection threads: the start check, the
// API routes behind the token, the JSON lists and the static pages. Everything that touches App runs
// as a step on the main thread through the context that they share with the server: the MIME table
// and web root, the tray hook of the exit routes, and the way to the main thread, which ends once the
// server stops.

#include "api/staticfiles.h"

#include <QString>
#include <atomic>
#include <functional>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace Tarn::API {

struct TWebContext
{
    TMimeTable mime;
    QString publicHtml; // canonical path of system/public_html
    std::atomic<bool> stopping{false};
    std::atomic<int> inMainStep{0}; // connection threads waiting for the main thread right now

    // Runs step on the main thread and waits for it; false when it did not run because the program or
    // the server stops. An exception of step is thrown again here.
    bool OnMain(const std::function<void()> &step);
};

// GET, HEAD and POST (POST is logged and refused with 405).
void WebServCommandGet(TWebContext &context, const httplib::Request &req, httplib::Response &res);
// Every other method: logged and refused with 405.
void WebServCommandOther(TWebContext &context, const httplib::Request &req, httplib::Response &res);

} // namespace Tarn::API
