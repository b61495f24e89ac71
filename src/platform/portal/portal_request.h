// A portal method that answers later: the call returns a request object at once, and the answer
// (granted, refused by the user, or ended) comes as that object's Response signal, perhaps after
// a dialog the user takes their time with. Everything arrives on the thread-default main context;
// nothing here waits.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/error.h"

namespace platform::portal {

using VariantPtr = std::shared_ptr<GVariant>;

// Takes ownership of one reference (a floating one is sunk first).
VariantPtr adopt_variant(GVariant* value);

struct PortalResponse {
    enum class Code : std::uint32_t { Granted = 0, Cancelled = 1, Ended = 2 };
    Code code = Code::Ended;
    VariantPtr results;  // a{sv}
};

// "granted", "refused" (the user cancelled), "ended by the desktop".
std::string describe(PortalResponse::Code code);

// The session a CreateSession answer names, or why there is none (the call failed, the user or
// the desktop declined, or the answer named no session).
quillet::Result<std::string> created_session(const quillet::Result<PortalResponse>& answer);

using ResponseHandler = std::function<void(quillet::Result<PortalResponse>)>;

// Calls `method` of `interface` on the portal service with `params` (whose options must carry
// `token` as "handle_token") and hands its answer to `done`, exactly once: the Response, or an
// error when the call fails or no answer comes within `limit`.
void call_with_response(GDBusConnection* connection, const char* interface, const char* method, GVariant* params,
                        const std::string& token, std::chrono::milliseconds limit, ResponseHandler done);

}  // namespace platform::portal
