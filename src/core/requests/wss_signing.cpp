#include "core/requests/wss_signing.h"

#include "net/base64.h"
#include "sys/text_files.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <xmlsec/crypto.h>
#include <xmlsec/templates.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmltree.h>
#include <xmlsec/xmlsec.h>

#include <memory>
#include <mutex>

namespace velmora::requests::detail {
namespace {

constexpr const char* x509Token = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-x509-token-profile-1.0#X509v3";
constexpr const char* base64Binary =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#Base64Binary";

template <auto Free>
struct Deleter {
  template <class T>
  void operator()(T* p) const { Free(p); }
};
using Bio = std::unique_ptr<BIO, Deleter<BIO_free_all>>;
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509_free>>;
using Pkcs12 = std::unique_ptr<PKCS12, Deleter<PKCS12_free>>;

const xmlChar* x(const char* text) { return reinterpret_cast<const xmlChar*>(text); }
const xmlChar* x(const std::string& text) { return x(text.c_str()); }

Bio memory(const std::string& bytes) { return Bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()))); }

std::string bioText(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(size));
}

// "2026-01-04 12:00:00 UTC" from a certificate time.
std::string timeText(const ASN1_TIME* time) {
  std::tm parts{};
  if (ASN1_TIME_to_tm(time, &parts) != 1) return "?";
  char out[40];
  return std::string(out, std::strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S UTC", &parts));
}

std::string subjectOf(X509* cert) {
  char name[256];
  X509_NAME_oneline(X509_get_subject_name(cert), name, sizeof name);
  return name;
}

bool isPkcs12(const std::string& bytes) {
  Bio bio = memory(bytes);
  return Pkcs12(d2i_PKCS12_bio(bio.get(), nullptr)) != nullptr;
}

void initialiseOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The library keeps global tables; a failure here shows as a signing failure later.
    if (xmlSecInit() < 0) return;
    if (xmlSecCryptoAppInit(nullptr) < 0) return;
    xmlSecCryptoInit();
  });
}

}  // namespace

std::variant<SigningKey, std::string> loadSigningKey(const model::WssSettings& w, std::chrono::system_clock::time_point now,
                                                     text::Language language) {
  auto bytes = sys::readFileBytes(w.keyFile);
  if (auto* error = std::get_if<sys::FileError>(&bytes))
    return text::message(language, "wss.keyUnreadable", {{"error", text::message(language, error->key, error->arguments)}});
  const std::string& content = std::get<std::string>(bytes);

  Key key;
  Cert cert;
  if (isPkcs12(content)) {
    Bio bio = memory(content);
    Pkcs12 bundle(d2i_PKCS12_bio(bio.get(), nullptr));
    EVP_PKEY* pkey = nullptr;
    X509* leaf = nullptr;
    STACK_OF(X509)* chain = nullptr;
    if (PKCS12_parse(bundle.get(), w.keyPassword.c_str(), &pkey, &leaf, &chain) != 1) {
      ERR_clear_error();
      return text::message(language, "wss.p12Password", {{"file", w.keyFile}});
    }
    key.reset(pkey);
    cert.reset(leaf);
    sk_X509_pop_free(chain, X509_free);  // the chain is not sent
  } else {
    Bio bio = memory(content);
    key.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, const_cast<char*>(w.keyPassword.c_str())));
    ERR_clear_error();
    if (!key) return text::message(language, "wss.keyInvalid", {{"file", w.keyFile}});
    // The certificate: its own file, else one in the key's file.
    std::string certText = content;
    if (!w.certFile.empty()) {
      auto certBytes = sys::readFileBytes(w.certFile);
      if (auto* error = std::get_if<sys::FileError>(&certBytes))
        return text::message(language, "wss.keyUnreadable",
                             {{"error", text::message(language, error->key, error->arguments)}});
      certText = std::get<std::string>(certBytes);
    }
    Bio certBio = memory(certText);
    cert.reset(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
    ERR_clear_error();
  }
  if (!key) return text::message(language, "wss.keyInvalid", {{"file", w.keyFile}});
  if (!cert) return text::message(language, "wss.noCertificate");
  if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) return text::message(language, "wss.notRsa");
  if (X509_check_private_key(cert.get(), key.get()) != 1) {
    ERR_clear_error();
    return text::message(language, "wss.keyMismatch");
  }
  std::time_t at = std::chrono::system_clock::to_time_t(now);
  if (X509_cmp_time(X509_get0_notAfter(cert.get()), &at) < 0)
    return text::message(language, "wss.certExpired",
                   {{"subject", subjectOf(cert.get())}, {"date", timeText(X509_get0_notAfter(cert.get()))}});
  if (X509_cmp_time(X509_get0_notBefore(cert.get()), &at) > 0)
    return text::message(language, "wss.certNotYetValid",
                   {{"subject", subjectOf(cert.get())}, {"date", timeText(X509_get0_notBefore(cert.get()))}});

  SigningKey out;
  Bio keyOut(BIO_new(BIO_s_mem()));
  PEM_write_bio_PrivateKey(keyOut.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  out.keyPem = bioText(keyOut.get());
  unsigned char* der = nullptr;
  const int length = i2d_X509(cert.get(), &der);
  if (length <= 0) return text::message(language, "wss.noCertificate");
  out.certDer.assign(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
  OPENSSL_free(der);
  return out;
}

std::string signSecurityHeader(xmlNode* security, xmlNs* wsse, xmlNs* wsu, const SigningKey& key,
                               const std::vector<xmlAttr*>& signedIds,
                               const std::string& tokenId, text::Language language) {
  initialiseOnce();
  auto failed = [&](const char* what) { return text::message(language, "wss.signFailed", {{"error", what}}); };
  xmlDoc* doc = security->doc;

  const std::string certificate = net::base64(key.certDer);
  xmlNode* token = xmlNewTextChild(security, wsse, x("BinarySecurityToken"), x(certificate));
  xmlNewProp(token, x("EncodingType"), x(base64Binary));
  xmlNewProp(token, x("ValueType"), x(x509Token));
  xmlNewNsProp(token, wsu, x("Id"), x(tokenId));
  if (xmlNode* first = xmlFirstElementChild(security); first && first != token) xmlAddPrevSibling(first, token);

  xmlNode* signature = xmlSecTmplSignatureCreate(doc, xmlSecTransformExclC14NId, xmlSecTransformRsaSha256Id, nullptr);
  if (!signature) return failed("template");
  xmlAddChild(security, signature);
  for (xmlAttr* attribute : signedIds) {
    // The signing library finds references by ID attributes: register each wsu:Id as one.
    const std::string id = reinterpret_cast<const char*>(attribute->children->content);
    xmlAddID(nullptr, doc, x(id), attribute);
    xmlNode* reference =
        xmlSecTmplSignatureAddReference(signature, xmlSecTransformSha256Id, nullptr, x("#" + id), nullptr);
    if (!reference || !xmlSecTmplReferenceAddTransform(reference, xmlSecTransformExclC14NId)) return failed("reference");
  }
  xmlNode* keyInfo = xmlSecTmplSignatureEnsureKeyInfo(signature, nullptr);
  if (!keyInfo) return failed("key info");
  xmlNode* tokenReference = xmlNewChild(keyInfo, wsse, x("SecurityTokenReference"), nullptr);
  xmlNode* reference = xmlNewChild(tokenReference, wsse, x("Reference"), nullptr);
  xmlNewProp(reference, x("URI"), x("#" + tokenId));
  xmlNewProp(reference, x("ValueType"), x(x509Token));

  std::unique_ptr<xmlSecDSigCtx, Deleter<xmlSecDSigCtxDestroy>> context(xmlSecDSigCtxCreate(nullptr));
  if (!context) return failed("context");
  context->signKey = xmlSecCryptoAppKeyLoadMemory(reinterpret_cast<const xmlSecByte*>(key.keyPem.data()),
                                                  static_cast<xmlSecSize>(key.keyPem.size()), xmlSecKeyDataFormatPem,
                                                  nullptr, nullptr, nullptr);
  if (!context->signKey) return failed("key");
  if (xmlSecDSigCtxSign(context.get(), signature) < 0) return failed("signature");
  return {};
}

namespace {

void registerIds(xmlDoc* doc, xmlNode* node) {
  for (; node; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    for (xmlAttr* attribute = node->properties; attribute; attribute = attribute->next)
      if (xmlStrEqual(attribute->name, x("Id")) && attribute->children && !xmlGetID(doc, attribute->children->content))
        xmlAddID(nullptr, doc, attribute->children->content, attribute);
    registerIds(doc, node->children);
  }
}

std::string idOf(xmlNode* node) {
  for (xmlAttr* attribute = node->properties; attribute; attribute = attribute->next)
    if (xmlStrEqual(attribute->name, x("Id")) && attribute->children)
      return reinterpret_cast<const char*>(attribute->children->content);
  return {};
}

// Whether a Reference of the signature points at `id`.
bool references(xmlNode* signature, const std::string& id) {
  xmlNode* signedInfo = xmlSecFindChild(signature, xmlSecNodeSignedInfo, xmlSecDSigNs);
  for (xmlNode* child = signedInfo ? signedInfo->children : nullptr; child; child = child->next) {
    if (child->type != XML_ELEMENT_NODE || !xmlStrEqual(child->name, xmlSecNodeReference)) continue;
    std::unique_ptr<xmlChar, Deleter<[](xmlChar* p) { xmlFree(p); }>> uri(xmlGetProp(child, x("URI")));
    if (uri && "#" + id == reinterpret_cast<const char*>(uri.get())) return true;
  }
  return false;
}

}  // namespace

std::string verifySignature(xmlDoc* doc, const std::string& certPem, text::Language language) {
  initialiseOnce();
  xmlNode* root = xmlDocGetRootElement(doc);
  xmlNode* signature = root ? xmlSecFindNode(root, xmlSecNodeSignature, xmlSecDSigNs) : nullptr;
  if (!signature) return text::message(language, "wss.verify.noSignature");
  registerIds(doc, root);
  xmlNode* body = nullptr;
  for (xmlNode* child = root->children; child; child = child->next)
    if (child->type == XML_ELEMENT_NODE && xmlStrEqual(child->name, x("Body"))) body = child;
  // A signature that leaves the Body out proves nothing about the answer.
  if (!body || idOf(body).empty() || !references(signature, idOf(body))) return text::message(language, "wss.verify.bodyUnsigned");

  std::unique_ptr<xmlSecDSigCtx, Deleter<xmlSecDSigCtxDestroy>> context(xmlSecDSigCtxCreate(nullptr));
  if (!context) return text::message(language, "wss.verify.invalid");
  context->signKey = xmlSecCryptoAppKeyLoadMemory(reinterpret_cast<const xmlSecByte*>(certPem.data()),
                                                  static_cast<xmlSecSize>(certPem.size()), xmlSecKeyDataFormatCertPem,
                                                  nullptr, nullptr, nullptr);
  if (!context->signKey) return text::message(language, "wss.noCertificate");
  // The answer comes from outside: only references into this document, and only the
  // canonicalisations, digests and signatures WS-Security uses (no XSLT, no XPath, no fetching).
  context->enabledReferenceUris = static_cast<xmlSecTransformUriType>(xmlSecTransformUriTypeEmpty | xmlSecTransformUriTypeSameDocument);
  for (xmlSecTransformId id : {xmlSecTransformExclC14NId, xmlSecTransformExclC14NWithCommentsId, xmlSecTransformInclC14NId,
                               xmlSecTransformEnvelopedId, xmlSecTransformSha1Id, xmlSecTransformSha256Id, xmlSecTransformSha512Id})
    if (xmlSecDSigCtxEnableReferenceTransform(context.get(), id) < 0) return text::message(language, "wss.verify.invalid");
  for (xmlSecTransformId id : {xmlSecTransformExclC14NId, xmlSecTransformExclC14NWithCommentsId, xmlSecTransformInclC14NId,
                               xmlSecTransformRsaSha1Id, xmlSecTransformRsaSha256Id, xmlSecTransformRsaSha512Id})
    if (xmlSecDSigCtxEnableSignatureTransform(context.get(), id) < 0) return text::message(language, "wss.verify.invalid");
  if (xmlSecDSigCtxVerify(context.get(), signature) < 0 || context->status != xmlSecDSigStatusSucceeded)
    return text::message(language, "wss.verify.invalid");
  return {};
}

}  // namespace velmora::requests::detail
