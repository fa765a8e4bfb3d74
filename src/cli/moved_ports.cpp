#include "cli/moved_ports.h"

#include <regex>
#include <variant>

namespace velmora::cli {

std::string movedUrl(const std::string& url, const PortMoves& moves) {
  static const std::regex local(R"(^(https?://(?:127\.0\.0\.1|localhost|\[::1\]):)(\d{1,5})([/?#].*)?$)",
                                std::regex::icase);
  std::smatch match;
  if (!std::regex_match(url, match, local)) return url;
  const auto moved = moves.find(static_cast<std::uint16_t>(std::stoul(match[2].str())));
  if (moved == moves.end()) return url;
  return match[1].str() + std::to_string(moved->second) + match[3].str();
}

namespace {

void moveAll(std::vector<std::string>& urls, const PortMoves& moves) {
  for (std::string& url : urls) url = movedUrl(url, moves);
}

void moveValues(std::vector<model::Property>& properties, const PortMoves& moves) {
  for (model::Property& property : properties) property.value = movedUrl(property.value, moves);
}

void moveStep(model::TestStep& step, const PortMoves& moves) {
  if (auto* soap = std::get_if<model::RequestStep>(&step.body))
    soap->request.endpoint = movedUrl(soap->request.endpoint, moves);
  else if (auto* rest = std::get_if<model::RestRequestStep>(&step.body))
    rest->request.endpoint = movedUrl(rest->request.endpoint, moves);
}

}  // namespace

void movePorts(model::Project& project, const PortMoves& moves) {
  moveValues(project.properties, moves);
  if (project.environments)
    for (model::Environment& environment : *project.environments) moveValues(environment.properties, moves);
  for (model::SoapInterface& iface : project.interfaces) {
    moveAll(iface.endpoints, moves);
    for (model::SoapOperation& operation : iface.operations)
      for (model::SoapRequest& request : operation.requests) request.endpoint = movedUrl(request.endpoint, moves);
  }
  for (model::RestService& service : project.restServices) {
    moveAll(service.endpoints, moves);
    for (model::RestResource& resource : service.resources)
      for (model::RestMethod& method : resource.methods)
        for (model::RestRequest& request : method.requests) request.endpoint = movedUrl(request.endpoint, moves);
  }
  for (model::TestSuite& suite : project.testSuites)
    for (model::TestCase& testCase : suite.testCases)
      for (model::TestStep& step : testCase.steps) moveStep(step, moves);
  for (model::MockService& mock : project.mockServices) {
    const auto moved = moves.find(static_cast<std::uint16_t>(mock.port));
    if (moved != moves.end()) mock.port = moved->second;
  }
}

}  // namespace velmora::cli
