#include "core/testing/runner_send.h"

#include "core/model/enums.h"
#include "core/requests/auth.h"
#include "core/requests/rest.h"
#include "core/requests/soap.h"

#include <future>
#include <memory>
#include <variant>

namespace velmora::testing {

void sendStepAsync(const SendInput& input, const requests::SendDependencies& given, requests::ExchangeDone done) {
  const auto& projectAuth = input.project.auth;
  // OAuth 2.0 tokens are the project's: every run and virtual user of it shares them.
  requests::SendDependencies deps = given;
  if (deps.tokenScope.empty()) deps.tokenScope = input.project.id;
  deps.projectAuth = projectAuth;
  if (auto* soap = std::get_if<model::RequestStep>(&input.step.body)) {
    requests::SoapSettings settings{input.interface->soapVersion, input.operation->soapAction,
                                    requests::effectiveAuth(soap->request.auth, projectAuth),
                                    requests::effectiveWss(soap->request.wss, input.project.wss)};
    requests::sendSoapRequest(soap->request, settings, input.snapshot, deps, input.onSent, std::move(done));
  } else {
    const auto& rest = std::get<model::RestRequestStep>(input.step.body);
    requests::sendRestRequest(model::toText(rest.method), rest.path, rest.request,
                              requests::effectiveAuth(rest.request.auth, projectAuth), input.snapshot, deps,
                              input.onSent, std::move(done));
  }
}

requests::Exchange sendStep(const SendInput& input, const requests::SendDependencies& deps) {
  // The callback holds its own share of the promise, so the promise lives until the last copy of
  // the callback is gone, even if this function has returned by then.
  auto answered = std::make_shared<std::promise<requests::Exchange>>();
  auto future = answered->get_future();
  sendStepAsync(input, deps, [answered](requests::Exchange exchange) { answered->set_value(std::move(exchange)); });
  return future.get();
}

}  // namespace velmora::testing
