// The well-known schemas: what each standard declares that descriptions use (types, attributes,
// elements), without the documentation and the finer facets of the originals.
#include "core/definitions/well_known.h"

#include <array>
#include <string>

namespace velmora::definitions {
namespace {

// Answers requests for standard schemas from memory. The schema texts are raw string literals,
// except that the two WS-Addressing ones are built from a shared template during static
// initialisation. The table named known pairs each address with a view of its text, and
// wellKnownSchema reduces a URL to the form used in that table before comparing. Because the table
// holds views and not copies, the built strings must be defined above it and must stay unchanged.
// Nothing here parses the XML, so a mistake in a literal shows up only when a reader parses the
// returned text.
constexpr std::string_view soapEncoding11 = R"(<?xml version="1.0" encoding="UTF-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:tns="http://schemas.xmlsoap.org/soap/encoding/"
           targetNamespace="http://schemas.xmlsoap.org/soap/encoding/">
  <xs:attribute name="root">
    <xs:simpleType><xs:restriction base="xs:boolean"><xs:pattern value="0|1"/></xs:restriction></xs:simpleType>
  </xs:attribute>
  <xs:attributeGroup name="commonAttributes">
    <xs:attribute name="id" type="xs:ID"/>
    <xs:attribute name="href" type="xs:anyURI"/>
    <xs:anyAttribute namespace="##other" processContents="lax"/>
  </xs:attributeGroup>
  <xs:simpleType name="arrayCoordinate"><xs:restriction base="xs:string"/></xs:simpleType>
  <xs:attribute name="arrayType" type="xs:string"/>
  <xs:attribute name="offset" type="tns:arrayCoordinate"/>
  <xs:attributeGroup name="arrayAttributes">
    <xs:attribute ref="tns:arrayType"/>
    <xs:attribute ref="tns:offset"/>
  </xs:attributeGroup>
  <xs:attribute name="position" type="tns:arrayCoordinate"/>
  <xs:attributeGroup name="arrayMemberAttributes">
    <xs:attribute ref="tns:position"/>
  </xs:attributeGroup>
  <xs:group name="Array">
    <xs:sequence><xs:any namespace="##any" minOccurs="0" maxOccurs="unbounded" processContents="lax"/></xs:sequence>
  </xs:group>
  <xs:element name="Array" type="tns:Array"/>
  <xs:complexType name="Array">
    <xs:group ref="tns:Array" minOccurs="0"/>
    <xs:attributeGroup ref="tns:arrayAttributes"/>
    <xs:attributeGroup ref="tns:commonAttributes"/>
  </xs:complexType>
  <xs:element name="Struct" type="tns:Struct"/>
  <xs:group name="Struct">
    <xs:sequence><xs:any namespace="##any" minOccurs="0" maxOccurs="unbounded" processContents="lax"/></xs:sequence>
  </xs:group>
  <xs:complexType name="Struct">
    <xs:group ref="tns:Struct" minOccurs="0"/>
    <xs:attributeGroup ref="tns:commonAttributes"/>
  </xs:complexType>
  <xs:simpleType name="base64"><xs:restriction base="xs:base64Binary"/></xs:simpleType>
  <xs:complexType name="string"><xs:simpleContent><xs:extension base="xs:string"><xs:attributeGroup ref="tns:commonAttributes"/></xs:extension></xs:simpleContent></xs:complexType>
  <xs:complexType name="boolean"><xs:simpleContent><xs:extension base="xs:boolean"><xs:attributeGroup ref="tns:commonAttributes"/></xs:extension></xs:simpleContent></xs:complexType>
  <xs:complexType name="int"><xs:simpleContent><xs:extension base="xs:int"><xs:attributeGroup ref="tns:commonAttributes"/></xs:extension></xs:simpleContent></xs:complexType>
  <xs:complexType name="long"><xs:simpleContent><xs:extension base="xs:long"><xs:attributeGroup ref="tns:commonAttributes"/></xs:extension></xs:simpleContent></xs:complexType>
  <xs:complexType name="double"><xs:simpleContent><xs:extension base="xs:double"><xs:attributeGroup ref="tns:commonAttributes"/></xs:extension></xs:simpleContent></xs:complexType>
  <xs:complexType name="decimal"><xs:simpleContent><xs:extension base="xs:decimal"><xs:attributeGroup ref="tns:commonAttributes"/></xs:extension></xs:simpleContent></xs:complexType>
  <xs:complexType name="dateTime"><xs:simpleContent><xs:extension base="xs:dateTime"><xs:attributeGroup ref="tns:commonAttributes"/></xs:extension></xs:simpleContent></xs:complexType>
  <xs:complexType name="base64Binary"><xs:simpleContent><xs:extension base="xs:base64Binary"><xs:attributeGroup ref="tns:commonAttributes"/></xs:extension></xs:simpleContent></xs:complexType>
</xs:schema>
)";

// This differs from the 1.1 encoding in more than its namespace: references use ref of type IDREF
// instead of href, and arrays are described by itemType and arraySize instead of arrayType. Array
// and Struct spell out their wildcard content directly, with no named group between, so the two
// texts cannot be produced from one template the way the addressing ones are.
constexpr std::string_view soapEncoding12 = R"(<?xml version="1.0" encoding="UTF-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:tns="http://www.w3.org/2003/05/soap-encoding"
           targetNamespace="http://www.w3.org/2003/05/soap-encoding">
  <xs:attributeGroup name="commonAttributes">
    <xs:attribute name="id" type="xs:ID"/>
    <xs:attribute name="ref" type="xs:IDREF"/>
    <xs:anyAttribute namespace="##other" processContents="lax"/>
  </xs:attributeGroup>
  <xs:attribute name="nodeType">
    <xs:simpleType><xs:restriction base="xs:QName"/></xs:simpleType>
  </xs:attribute>
  <xs:attribute name="itemType" type="xs:QName"/>
  <xs:attribute name="arraySize" type="xs:string"/>
  <xs:complexType name="Array">
    <xs:sequence><xs:any namespace="##any" minOccurs="0" maxOccurs="unbounded" processContents="lax"/></xs:sequence>
    <xs:attribute ref="tns:itemType"/>
    <xs:attribute ref="tns:arraySize"/>
    <xs:attributeGroup ref="tns:commonAttributes"/>
  </xs:complexType>
  <xs:complexType name="Struct">
    <xs:sequence><xs:any namespace="##any" minOccurs="0" maxOccurs="unbounded" processContents="lax"/></xs:sequence>
    <xs:attributeGroup ref="tns:commonAttributes"/>
  </xs:complexType>
</xs:schema>
)";

// There is no elementFormDefault here, so the local elements faultcode, faultstring, faultactor
// and detail are unqualified, whereas Header and Body are references to global elements and carry
// the envelope namespace. Adding a qualified default would change the names expected inside a
// Fault. The wildcards are lax, so header and body content without a known declaration is still
// accepted.
constexpr std::string_view envelope11 = R"(<?xml version="1.0" encoding="UTF-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:tns="http://schemas.xmlsoap.org/soap/envelope/"
           targetNamespace="http://schemas.xmlsoap.org/soap/envelope/">
  <xs:element name="Envelope" type="tns:Envelope"/>
  <xs:complexType name="Envelope">
    <xs:sequence>
      <xs:element ref="tns:Header" minOccurs="0"/>
      <xs:element ref="tns:Body"/>
      <xs:any namespace="##other" minOccurs="0" maxOccurs="unbounded" processContents="lax"/>
    </xs:sequence>
  </xs:complexType>
  <xs:element name="Header" type="tns:Header"/>
  <xs:complexType name="Header">
    <xs:sequence><xs:any namespace="##other" minOccurs="0" maxOccurs="unbounded" processContents="lax"/></xs:sequence>
  </xs:complexType>
  <xs:element name="Body" type="tns:Body"/>
  <xs:complexType name="Body">
    <xs:sequence><xs:any namespace="##any" minOccurs="0" maxOccurs="unbounded" processContents="lax"/></xs:sequence>
  </xs:complexType>
  <xs:attribute name="mustUnderstand"><xs:simpleType><xs:restriction base="xs:boolean"/></xs:simpleType></xs:attribute>
  <xs:attribute name="actor" type="xs:anyURI"/>
  <xs:attribute name="encodingStyle" type="xs:string"/>
  <xs:element name="Fault" type="tns:Fault"/>
  <xs:complexType name="Fault">
    <xs:sequence>
      <xs:element name="faultcode" type="xs:QName"/>
      <xs:element name="faultstring" type="xs:string"/>
      <xs:element name="faultactor" type="xs:anyURI" minOccurs="0"/>
      <xs:element name="detail" type="tns:detail" minOccurs="0"/>
    </xs:sequence>
  </xs:complexType>
  <xs:complexType name="detail">
    <xs:sequence><xs:any namespace="##any" minOccurs="0" maxOccurs="unbounded" processContents="lax"/></xs:sequence>
  </xs:complexType>
</xs:schema>
)";

// Unlike the 1.1 envelope, this one sets elementFormDefault to qualified, so Code, Reason, Value
// and the other local elements belong to the envelope namespace. The subcode type contains an
// optional Subcode of its own type, so code that expands types into a sample or a tree must stop
// the recursion itself. The required xml:lang on Text refers to the attribute that xmlNamespace
// declares.
constexpr std::string_view envelope12 = R"(<?xml version="1.0" encoding="UTF-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:tns="http://www.w3.org/2003/05/soap-envelope"
           targetNamespace="http://www.w3.org/2003/05/soap-envelope" elementFormDefault="qualified">
  <xs:element name="Envelope" type="tns:Envelope"/>
  <xs:complexType name="Envelope">
    <xs:sequence>
      <xs:element ref="tns:Header" minOccurs="0"/>
      <xs:element ref="tns:Body"/>
    </xs:sequence>
  </xs:complexType>
  <xs:element name="Header" type="tns:Header"/>
  <xs:complexType name="Header">
    <xs:sequence><xs:any namespace="##any" minOccurs="0" maxOccurs="unbounded" processContents="lax"/></xs:sequence>
  </xs:complexType>
  <xs:element name="Body" type="tns:Body"/>
  <xs:complexType name="Body">
    <xs:sequence><xs:any namespace="##any" minOccurs="0" maxOccurs="unbounded" processContents="lax"/></xs:sequence>
  </xs:complexType>
  <xs:attribute name="mustUnderstand" type="xs:boolean"/>
  <xs:attribute name="relay" type="xs:boolean"/>
  <xs:attribute name="role" type="xs:anyURI"/>
  <xs:attribute name="encodingStyle" type="xs:anyURI"/>
  <xs:element name="Fault" type="tns:Fault"/>
  <xs:complexType name="Fault">
    <xs:sequence>
      <xs:element name="Code" type="tns:faultcode"/>
      <xs:element name="Reason" type="tns:faultreason"/>
      <xs:element name="Node" type="xs:anyURI" minOccurs="0"/>
      <xs:element name="Role" type="xs:anyURI" minOccurs="0"/>
      <xs:element name="Detail" type="tns:detail" minOccurs="0"/>
    </xs:sequence>
  </xs:complexType>
  <xs:complexType name="faultcode">
    <xs:sequence>
      <xs:element name="Value" type="xs:QName"/>
      <xs:element name="Subcode" type="tns:subcode" minOccurs="0"/>
    </xs:sequence>
  </xs:complexType>
  <xs:complexType name="subcode">
    <xs:sequence>
      <xs:element name="Value" type="xs:QName"/>
      <xs:element name="Subcode" type="tns:subcode" minOccurs="0"/>
    </xs:sequence>
  </xs:complexType>
  <xs:complexType name="faultreason">
    <xs:sequence><xs:element name="Text" type="tns:reasontext" maxOccurs="unbounded"/></xs:sequence>
  </xs:complexType>
  <xs:complexType name="reasontext">
    <xs:simpleContent>
      <xs:extension base="xs:string"><xs:attribute ref="xml:lang" use="required"/></xs:extension>
    </xs:simpleContent>
  </xs:complexType>
  <xs:complexType name="detail">
    <xs:sequence><xs:any namespace="##any" minOccurs="0" maxOccurs="unbounded" processContents="lax"/></xs:sequence>
  </xs:complexType>
</xs:schema>
)";

// The XML standard binds the prefix xml to this namespace, which is why the references in
// specialAttrs work without an xmlns:xml declaration. The attributes are global so that other
// schemas can refer to them, as the SOAP 1.2 envelope does with xml:lang.
constexpr std::string_view xmlNamespace = R"(<?xml version="1.0" encoding="UTF-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" targetNamespace="http://www.w3.org/XML/1998/namespace">
  <xs:attribute name="lang">
    <xs:simpleType><xs:union memberTypes="xs:language"/></xs:simpleType>
  </xs:attribute>
  <xs:attribute name="space">
    <xs:simpleType>
      <xs:restriction base="xs:NCName">
        <xs:enumeration value="default"/>
        <xs:enumeration value="preserve"/>
      </xs:restriction>
    </xs:simpleType>
  </xs:attribute>
  <xs:attribute name="base" type="xs:anyURI"/>
  <xs:attribute name="id" type="xs:ID"/>
  <xs:attributeGroup name="specialAttrs">
    <xs:attribute ref="xml:base"/>
    <xs:attribute ref="xml:lang"/>
    <xs:attribute ref="xml:space"/>
    <xs:attribute ref="xml:id"/>
  </xs:attributeGroup>
</xs:schema>
)";

// Both binary types extend the built-in ones with an optional contentType attribute, so the
// element's text remains plain base64 or hex. The attribute is included by reference to the global
// declaration, so in a message it carries the xmlmime namespace, whereas an attribute declared
// locally would be unqualified here.
constexpr std::string_view xmlMime = R"(<?xml version="1.0" encoding="UTF-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xmime="http://www.w3.org/2005/05/xmlmime"
           targetNamespace="http://www.w3.org/2005/05/xmlmime">
  <xs:attribute name="contentType">
    <xs:simpleType><xs:restriction base="xs:string"><xs:minLength value="3"/></xs:restriction></xs:simpleType>
  </xs:attribute>
  <xs:attribute name="expectedContentTypes" type="xs:string"/>
  <xs:complexType name="base64Binary">
    <xs:simpleContent>
      <xs:extension base="xs:base64Binary"><xs:attribute ref="xmime:contentType"/></xs:extension>
    </xs:simpleContent>
  </xs:complexType>
  <xs:complexType name="hexBinary">
    <xs:simpleContent>
      <xs:extension base="xs:hexBinary"><xs:attribute ref="xmime:contentType"/></xs:extension>
    </xs:simpleContent>
  </xs:complexType>
</xs:schema>
)";

// WS-Addressing (the 2005/08 recommendation); the 2004/08 submission declares the same shapes.
constexpr std::string_view addressingTemplate = R"(<?xml version="1.0" encoding="UTF-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:tns="@NS@" targetNamespace="@NS@"
           elementFormDefault="qualified" attributeFormDefault="unqualified">
  <xs:element name="EndpointReference" type="tns:EndpointReferenceType"/>
  <xs:complexType name="EndpointReferenceType">
    <xs:sequence>
      <xs:element name="Address" type="tns:AttributedURIType"/>
      <xs:element name="ReferenceParameters" type="tns:ReferenceParametersType" minOccurs="0"/>
      <xs:element name="Metadata" type="tns:MetadataType" minOccurs="0"/>
    </xs:sequence>
  </xs:complexType>
  <xs:complexType name="ReferenceParametersType">
    <xs:sequence><xs:any namespace="##any" processContents="lax" minOccurs="0" maxOccurs="unbounded"/></xs:sequence>
  </xs:complexType>
  <xs:complexType name="MetadataType">
    <xs:sequence><xs:any namespace="##any" processContents="lax" minOccurs="0" maxOccurs="unbounded"/></xs:sequence>
  </xs:complexType>
  <xs:element name="MessageID" type="tns:AttributedURIType"/>
  <xs:element name="RelatesTo" type="tns:RelatesToType"/>
  <xs:complexType name="RelatesToType">
    <xs:simpleContent>
      <xs:extension base="xs:anyURI"><xs:attribute name="RelationshipType" type="xs:anyURI"/></xs:extension>
    </xs:simpleContent>
  </xs:complexType>
  <xs:element name="ReplyTo" type="tns:EndpointReferenceType"/>
  <xs:element name="From" type="tns:EndpointReferenceType"/>
  <xs:element name="FaultTo" type="tns:EndpointReferenceType"/>
  <xs:element name="To" type="tns:AttributedURIType"/>
  <xs:element name="Action" type="tns:AttributedURIType"/>
  <xs:complexType name="AttributedURIType">
    <xs:simpleContent><xs:extension base="xs:anyURI"/></xs:simpleContent>
  </xs:complexType>
  <xs:attribute name="IsReferenceParameter" type="xs:boolean"/>
</xs:schema>
)";

// An import of the XML Schema namespace is thus answered with a valid document that has no
// definitions. A schema set built from it gains no entry for names such as xs:string, so code that
// looks up types has to recognise the built-in ones before or apart from that lookup.
constexpr std::string_view schemaForSchemas = R"(<?xml version="1.0" encoding="UTF-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" targetNamespace="http://www.w3.org/2001/XMLSchema">
  <!-- The built-in types are known to the reader; nothing else is needed from here. -->
</xs:schema>
)";

// Fills in the template for one namespace. The mark stands in two places, the tns prefix
// declaration and targetNamespace, and both must receive the same value, or the tns: type
// references would point outside the schema.
std::string addressing(std::string_view ns) {
  std::string text(addressingTemplate);
  // Each round searches again from the start and replaces the four characters of the mark, until
  // none is left. This ends only if ns does not itself contain the mark; otherwise every
  // replacement would put a new one in.
  for (std::size_t at; (at = text.find("@NS@")) != std::string::npos;) text.replace(at, 4, ns);
  return text;
}

// Namespace-scope objects in one source file are initialised in the order they are defined, so
// this string and the next are complete before known takes views of them. Moving either below the
// table would leave it viewing a string not yet constructed.
const std::string addressing2005 = addressing("http://www.w3.org/2005/08/addressing");
// Only the namespace differs from the 2005 text, yet that makes every qualified name different, so
// a description that uses both versions gets two separate sets of definitions that do not
// overwrite each other.
const std::string addressing2004 = addressing("http://schemas.xmlsoap.org/ws/2004/08/addressing");

// Neither view owns its characters. They point at literals or at the constant strings above, all
// of which last until the program ends, so a text handed out from here needs no copy while the
// program runs.
struct Known {
  std::string_view address;  // without scheme and trailing slash
  std::string_view text;
};

// Addresses are compared exactly, including case, so each spelling that should be served needs its
// own row; that is why the XML Schema namespace appears both with and without .xsd. Rows may share
// a text, as the three addresses of the 2005 addressing schema do. A row written with a scheme or
// a trailing slash would never match, because the lookup removes both. The array takes its size
// from the rows, so adding one needs no other change.
const std::array known{
    Known{"schemas.xmlsoap.org/soap/encoding", soapEncoding11},
    Known{"www.w3.org/2003/05/soap-encoding", soapEncoding12},
    Known{"schemas.xmlsoap.org/soap/envelope", envelope11},
    Known{"www.w3.org/2003/05/soap-envelope", envelope12},
    Known{"www.w3.org/2001/xml.xsd", xmlNamespace},
    Known{"www.w3.org/XML/1998/namespace", xmlNamespace},
    Known{"www.w3.org/2005/05/xmlmime", xmlMime},
    Known{"www.w3.org/2005/05/xmlmime.xsd", xmlMime},
    Known{"www.w3.org/2005/08/addressing", std::string_view(addressing2005)},
    Known{"www.w3.org/2005/08/addressing/ws-addr.xsd", std::string_view(addressing2005)},
    Known{"www.w3.org/2006/03/addressing/ws-addr.xsd", std::string_view(addressing2005)},
    Known{"schemas.xmlsoap.org/ws/2004/08/addressing", std::string_view(addressing2004)},
    Known{"www.w3.org/2001/XMLSchema.xsd", schemaForSchemas},
    Known{"www.w3.org/2001/XMLSchema", schemaForSchemas},
};

}  // namespace

std::optional<std::string_view> wellKnownSchema(std::string_view url) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (!url.starts_with(scheme)) continue;
    // The parameter is a view passed by value, so trimming it here moves only this function's own
    // bounds and leaves the caller's text untouched.
    url.remove_prefix(scheme.size());
    while (url.ends_with('/')) url.remove_suffix(1);
    // The whole remaining address must be equal to a row, so a query, a fragment or an explicit
    // port prevents a match. A linear scan is enough for a table this short.
    for (const Known& entry : known)
      if (entry.address == url) return entry.text;
    // Once one scheme has matched, the other cannot, so the search ends here without another
    // round.
    return std::nullopt;
  }
  // Reached by addresses with neither prefix, such as file URLs, URNs, an empty string or a scheme
  // in capitals, since the prefix test is case-sensitive.
  return std::nullopt;
}

}  // namespace velmora::definitions
