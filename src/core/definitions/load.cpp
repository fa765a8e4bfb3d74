// Loading a description: pass after pass, every address not loaded yet is fetched (in
// parallel within a pass), parsed, and its references join the next pass.
#include "core/definitions/well_known.h"
#include "core/definitions/xml_document.h"

#include <algorithm>
#include <future>
#include <unordered_set>

namespace velmora::definitions {

namespace {

// A description that reaches more documents than this is refused rather than followed on.
constexpr std::size_t maxDocuments = 2000;
// Fetches of one pass that run at the same time.
constexpr std::size_t parallelFetches = 8;

// References without a schemaLocation are skipped, since an import may name just a namespace and
// leave nothing to fetch.
void addSchemaReferences(const xmlNode* schema, std::vector<std::string>& out) {
  for (const xmlNode* child : xml::schemaChildren(schema)) {
    auto name = xml::localName(child);
    if (name != "import" && name != "include" && name != "redefine") continue;
    if (auto location = xml::attribute(child, "schemaLocation")) out.push_back(*location);
  }
}

// The addresses a document refers to, as written.
std::vector<std::string> references(const XmlDocument& doc) {
  // A WSDL root yields its own imports first, then those of the schemas embedded in its types. A
  // schema root yields its own references, and another root yields none.
  std::vector<std::string> found;
  const xmlNode* root = doc.root();
  if (xml::is(root, ns::wsdl, "definitions")) {
    for (const xmlNode* import : xml::children(root, ns::wsdl, "import"))
      if (auto location = xml::attribute(import, "location")) found.push_back(*location);
    for (const xmlNode* types : xml::children(root, ns::wsdl, "types"))
      for (const xmlNode* schema : xml::children(types, ns::xsd, "schema")) addSchemaReferences(schema, found);
  } else if (xml::is(root, ns::xsd, "schema")) {
    addSchemaReferences(root, found);
  }
  return found;
}

struct Fetched {
  std::string url;
  LoadResult result;
};

// Well-known standard schemas come from the engine, never from the network.
LoadResult fetch(const Loader& loader, const std::string& url) {
  // This check comes before the loader is asked, so it also holds when the loader serves stored
  // documents.
  if (auto known = wellKnownSchema(url)) return std::string(*known);
  return loader(url);
}

// Works in batches and returns the results in the order of urls, whichever fetch ends first. With
// 17 addresses the batches hold 8, 8 and 1, and the single one is fetched on the calling thread.
std::vector<Fetched> fetchAll(const std::vector<std::string>& urls, const Loader& loader) {
  std::vector<Fetched> fetched;
  fetched.reserve(urls.size());
  for (std::size_t start = 0; start < urls.size(); start += parallelFetches) {
    std::size_t end = std::min(urls.size(), start + parallelFetches);
    if (end - start == 1) {
      fetched.push_back({urls[start], fetch(loader, urls[start])});
      continue;
    }
    std::vector<std::future<LoadResult>> running;
    // The tasks hold references to loader and to the strings in urls. That works because the batch
    // is collected before the loop goes on, and a future from std::async waits for its task when
    // destroyed, even if get() throws.
    for (std::size_t i = start; i < end; ++i)
      running.push_back(std::async(std::launch::async, [&loader, &url = urls[i]] { return fetch(loader, url); }));
    for (std::size_t i = start; i < end; ++i) fetched.push_back({urls[i], running[i - start].get()});
  }
  return fetched;
}

DefinitionError loadFailed(const std::string& url, std::string error) {
  return {"wsdl.loadFailed", {{"url", url}, {"error", std::move(error)}}};
}

}  // namespace

Outcome<LoadedDocument> parseDocument(std::string url, std::string text) {
  XmlParse parsed = parseXml(text, url);
  if (!parsed.doc) return DefinitionError{"xml.invalid", {{"what", url}, {"error", parsed.error}}};
  readOldSchemaNamespacesAsCurrent(*parsed.doc);
  return LoadedDocument{std::move(url), std::move(text), std::shared_ptr<const XmlDocument>(std::move(parsed.doc))};
}

Outcome<std::vector<LoadedDocument>> loadDescription(std::string_view address, const Loader& loader) {
  std::vector<LoadedDocument> loaded;
  std::unordered_set<std::string> known;  // loaded addresses
  std::vector<std::string> frontier{normaliseAddress(address)};
  while (!frontier.empty()) {
    std::vector<std::string> pass;
    // Drops repeats within the pass, such as two documents importing the same schema, while known
    // drops those from earlier passes. Together they end import cycles: if A and B import each
    // other, the pass after B is empty.
    std::unordered_set<std::string> inPass;
    for (auto& url : frontier)
      if (!known.count(url) && inPass.insert(url).second) pass.push_back(std::move(url));
    frontier.clear();
    if (pass.empty()) break;
    // Checked before fetching: with 1990 documents known and 11 new addresses, the total of 2001
    // is refused without loading the 11.
    if (known.size() + pass.size() > maxDocuments)
      return DefinitionError{"wsdl.tooManyDocuments", {{"max", std::to_string(maxDocuments)}}};

    std::vector<LoadedDocument> parsedPass;
    for (auto& [url, result] : fetchAll(pass, loader)) {
      // The whole pass has been fetched by now. The first failure in pass order is the one
      // reported, so the error does not depend on which thread finished first.
      if (auto* failure = std::get_if<LoadFailure>(&result)) return loadFailed(url, failure->message);
      auto document = parseDocument(url, std::move(std::get<std::string>(result)));
      if (auto* error = std::get_if<DefinitionError>(&document)) return std::move(*error);
      parsedPass.push_back(std::move(std::get<LoadedDocument>(document)));
    }
    for (auto& document : parsedPass) {
      if (!known.insert(document.url).second) continue;
      for (const auto& reference : references(*document.doc)) {
        // A relative reference is resolved against the address of the document that contains it,
        // not against the entry address. References that do not resolve are skipped.
        auto resolved = resolveAddress(document.url, reference);
        if (resolved && !known.count(*resolved)) frontier.push_back(std::move(*resolved));
      }
      // Moved only after its references are read, since the loop above uses the document. The
      // entry document comes first in the result, and parseWsdl takes the description's address
      // from there.
      loaded.push_back(std::move(document));
    }
  }
  return loaded;
}

}  // namespace velmora::definitions
