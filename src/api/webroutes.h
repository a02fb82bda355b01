#pragma once

// The request handlers of the embedded server, run on its connection threads: the start check, the
// API routes behind the token, the JSON lists and the static pages. Everything that touches App runs
// as a step on the main thread through the context that they share with the server: the MIME table
// and web root, the texts taken from App when the server starts, and the way to the main thread,
// which ends once the server stops. The start check, the token check, convert and the static pages
// need nothing of App and are answered on the connection thread alone.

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
    // The language text of a conversion reply; the table is complete before the server starts and
    // never changes while it runs.
    QString conversionLabel;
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
