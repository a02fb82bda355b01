#pragma once

// The request handlers of the embedded server, run on its connection threads: the start check, the
// API routes behind the token, the JSON lists and the static pages. Everything that touches App runs
// as a step on the main thread through the context.

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace Tarn::API {

struct TWebContext;

// GET, HEAD and POST (POST is logged and refused with 405).
void WebServCommandGet(TWebContext &context, const httplib::Request &req, httplib::Response &res);
// Every other method: logged and refused with 405.
void WebServCommandOther(TWebContext &context, const httplib::Request &req, httplib::Response &res);

} // namespace Tarn::API
