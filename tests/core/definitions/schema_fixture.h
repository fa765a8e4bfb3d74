#pragma once
// Small descriptions for the schema compliance tests: one schema in a WSDL with a document or
// rpc operation "get", read through the real reader, and SOAP envelopes around a body.
#include "core/definitions/wsdl.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora::definitions::fixture {

struct Service {
  definitions::ParsedWsdl wsdl;
  definitions::ParsedOperation operation;
  std::string soapVersion;
};

struct ServiceOptions {
  std::string style = "document";
  std::string parts = R"(<part name="p" element="a:getResponse"/>)";
  bool soap12 = false;
  bool oneWay = false;
  std::string schemaAttributes = R"(elementFormDefault="qualified")";
  std::string bodyNamespace;  // rpc wrapper namespace, empty for none
  std::string declaration;    // written before the description, e.g. an XML declaration
  // The loader's answer made from the description's UTF-8 text (default: the text itself).
  std::string (*encode)(const std::string&) = nullptr;
};

inline Service service(const std::string& schemaBody, const ServiceOptions& options = {}) {
  std::string binding = options.soap12 ? "http://schemas.xmlsoap.org/wsdl/soap12/" : "http://schemas.xmlsoap.org/wsdl/soap/";
  std::string body = options.bodyNamespace.empty() ? "<soap:body use=\"literal\"/>"
                                                   : "<soap:body use=\"literal\" namespace=\"" + options.bodyNamespace + "\"/>";
  std::string wsdl =
      R"(<definitions xmlns="http://schemas.xmlsoap.org/wsdl/" xmlns:soap=")" + binding +
      R"(" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:a="urn:a" targetNamespace="urn:a"><types>
      <xs:schema targetNamespace="urn:a" )" + options.schemaAttributes + ">" + schemaBody + R"(</xs:schema></types>
      <message name="In"/><message name="Out">)" + options.parts + R"(</message>
      <portType name="P"><operation name="get"><input message="a:In"/>)" +
      (options.oneWay ? "" : R"(<output message="a:Out"/>)") + R"(</operation></portType>
      <binding name="B" type="a:P"><soap:binding style=")" + options.style +
      R"(" transport="http://schemas.xmlsoap.org/soap/http"/>
      <operation name="get"><soap:operation soapAction=""/><input>)" + body + "</input>" +
      (options.oneWay ? "" : "<output>" + body + "</output>") + R"(</operation></binding></definitions>)";
  wsdl = options.declaration + wsdl;
  if (options.encode) wsdl = options.encode(wsdl);
  auto loaded = definitions::loadDescription("mem://h/s.wsdl", [&](const std::string& url) -> definitions::LoadResult {
    if (url == "mem://h/s.wsdl") return wsdl;
    return definitions::LoadFailure{"not found"};
  });
  Service result;
  if (auto* error = std::get_if<definitions::DefinitionError>(&loaded)) {
    ADD_FAILURE() << definitions::describe(*error, text::Language::en);
    return result;
  }
  auto parsed = definitions::parseWsdl(std::get<std::vector<definitions::LoadedDocument>>(loaded));
  if (auto* error = std::get_if<definitions::DefinitionError>(&parsed)) {
    ADD_FAILURE() << definitions::describe(*error, text::Language::en);
    return result;
  }
  result.wsdl = std::move(std::get<definitions::ParsedWsdl>(parsed));
  if (result.wsdl.interfaces.empty() || result.wsdl.interfaces[0].operations.empty()) {
    ADD_FAILURE() << "no operation read";
    return result;
  }
  result.operation = result.wsdl.interfaces[0].operations[0];
  result.soapVersion = result.wsdl.interfaces[0].soapVersion;
  return result;
}

inline std::string envelope(const std::string& body, bool soap12 = false) {
  std::string ns = soap12 ? "http://www.w3.org/2003/05/soap-envelope" : "http://schemas.xmlsoap.org/soap/envelope/";
  return R"(<s:Envelope xmlns:s=")" + ns + R"(" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><s:Body>)" + body +
         "</s:Body></s:Envelope>";
}

}  // namespace velmora::definitions::fixture
