#include "core/reports/secrets.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <set>

namespace velmora::reports {
namespace {

bool sameName(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y)); });
}

// Collects the secrets of one authentication setting; a field that is one placeholder of a
// scope property ("${#Project#password}") also marks that property's values as secret.
class Collector {
 public:
  explicit Collector(const model::Project& project) : project_(project) {}

  void add(const std::optional<model::AuthSettings>& auth) {
    if (!auth) return;
    for (const std::string* field : {&auth->password, &auth->token, &auth->oauth2.clientSecret, &auth->oauth2.accessToken,
                                     &auth->oauth2.refreshToken})
      addValue(*field);
  }

  std::vector<std::string> take() { return {values_.begin(), values_.end()}; }

 private:
  void addValue(const std::string& value) {
    static constexpr std::array scopes{"${#Project#", "${#TestSuite#", "${#TestCase#"};
    for (std::string_view scope : scopes)
      if (value.starts_with(scope) && value.ends_with('}') && value.find('}') == value.size() - 1)
        addProperty(value.substr(scope.size(), value.size() - scope.size() - 1));
    if (value.size() >= 4) values_.insert(value);
  }

  void addProperty(const std::string& name) {
    auto from = [&](const std::vector<model::Property>& properties) {
      for (const auto& p : properties)
        if (p.name == name && p.value.size() >= 4) values_.insert(p.value);
    };
    from(project_.properties);
    if (project_.environments)
      for (const auto& environment : *project_.environments) from(environment.properties);
    for (const auto& suite : project_.testSuites) {
      from(suite.properties);
      for (const auto& testCase : suite.testCases) from(testCase.properties);
    }
  }

  const model::Project& project_;
  std::set<std::string> values_;
};

}  // namespace

SecretMask::SecretMask(std::vector<std::string> values) : values_(std::move(values)) {
  std::erase_if(values_, [](const std::string& v) { return v.empty(); });
  std::ranges::sort(values_, [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

std::string SecretMask::header(std::string_view name, std::string_view value) const {
  if (sameName(name, "Authorization") || sameName(name, "Proxy-Authorization")) {
    const auto blank = value.find(' ');
    return blank == std::string_view::npos ? std::string(maskText) : std::string(value.substr(0, blank + 1)) + std::string(maskText);
  }
  if (sameName(name, "Cookie") || sameName(name, "Set-Cookie")) return std::string(maskText);
  return text(value);
}

std::string SecretMask::text(std::string_view value) const {
  std::string out(value);
  for (const std::string& secret : values_)
    for (std::size_t at = 0; (at = out.find(secret, at)) != std::string::npos; at += maskText.size())
      out.replace(at, secret.size(), maskText);
  return out;
}

SecretMask secretsOf(const model::Project& project) {
  Collector collector(project);
  collector.add(project.auth);
  for (const auto& interface : project.interfaces)
    for (const auto& operation : interface.operations)
      for (const auto& request : operation.requests) collector.add(request.auth);
  for (const auto& service : project.restServices)
    for (const auto& resource : service.resources)
      for (const auto& method : resource.methods)
        for (const auto& request : method.requests) collector.add(request.auth);
  for (const auto& suite : project.testSuites)
    for (const auto& testCase : suite.testCases)
      for (const auto& step : testCase.steps) {
        if (const auto* soap = std::get_if<model::RequestStep>(&step.body)) collector.add(soap->request.auth);
        if (const auto* rest = std::get_if<model::RestRequestStep>(&step.body)) collector.add(rest->request.auth);
      }
  return SecretMask(collector.take());
}

}  // namespace velmora::reports
