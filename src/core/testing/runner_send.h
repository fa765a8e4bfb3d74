#pragma once
// Request steps through the SOAP and REST senders: the step's request with the runner's
// snapshot, the interface's SOAP version and action, and the effective authentication.
#include "core/requests/send.h"
#include "core/testing/run_context.h"

namespace velmora::testing {

// Sends the step and waits for its exchange (the request's own time-out bounds the wait).
requests::Exchange sendStep(const SendInput& input, const requests::SendDependencies& deps);

// Sends the step; `done` gets the exchange on the client's thread (or at once when the
// request cannot be built).
void sendStepAsync(const SendInput& input, const requests::SendDependencies& deps, requests::ExchangeDone done);

}  // namespace velmora::testing
