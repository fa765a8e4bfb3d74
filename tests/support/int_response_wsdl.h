#pragma once
// A WSDL whose one operation `get` answers an integer <n>, and its responses: small enough to
// read at a glance in schema checks from the engine and from velmora-cli.
#include <string>

namespace velmora::test_support {

inline const std::string intResponseWsdl = R"(<definitions xmlns="http://schemas.xmlsoap.org/wsdl/"
    xmlns:soap="http://schemas.xmlsoap.org/wsdl/soap/" xmlns:xs="http://www.w3.org/2001/XMLSchema"
    xmlns:a="urn:a" targetNamespace="urn:a"><types><xs:schema targetNamespace="urn:a" elementFormDefault="qualified">
    <xs:element name="getResponse"><xs:complexType><xs:sequence><xs:element name="n" type="xs:int"/></xs:sequence>
    </xs:complexType></xs:element></xs:schema></types>
    <message name="In"/><message name="Out"><part name="p" element="a:getResponse"/></message>
    <portType name="P"><operation name="get"><input message="a:In"/><output message="a:Out"/></operation></portType>
    <binding name="B" type="a:P"><soap:binding style="document" transport="http://schemas.xmlsoap.org/soap/http"/>
    <operation name="get"><soap:operation soapAction=""/><input><soap:body use="literal"/></input>
    <output><soap:body use="literal"/></output></operation></binding></definitions>)";

// The SOAP response of `get` with <n> holding `n` as given (valid or not).
inline std::string intResponse(const std::string& n) {
  return R"(<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body><getResponse xmlns="urn:a"><n>)" + n +
         "</n></getResponse></s:Body></s:Envelope>";
}

}  // namespace velmora::test_support
