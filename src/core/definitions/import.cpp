#include "core/definitions/import.h"

#include "core/definitions/sample.h"
#include "core/model/new_records.h"

#include <memory>
#include <unordered_map>

namespace velmora::definitions {

namespace {

model::SoapOperation operationRecord(const ParsedWsdl& wsdl, const ParsedInterface& interface,
                                     const ParsedOperation& operation, text::Language language) {
  model::SoapOperation record;
  record.id = model::newId();
  record.name = operation.name;
  record.soapAction = operation.soapAction;
  record.documentation = operation.documentation;
  model::SoapRequest request;
  request.id = model::newId();
  request.name = "Request 1";
  // Endpoints keep the order of the ports, so the first port's address is preset. An interface
  // without ports gets an empty endpoint, because front() on an empty vector is undefined.
  request.endpoint = interface.endpoints.empty() ? "" : interface.endpoints.front();
  request.body = sampleRequest(wsdl, interface, operation, language);
  request.timeoutMs = 60000;
  record.requests.push_back(std::move(request));
  return record;
}

}  // namespace

ImportedWsdl buildImport(const std::vector<LoadedDocument>& documents, const ParsedWsdl& wsdl, text::Language language) {
  ImportedWsdl imported;
  imported.definitionUrl = wsdl.url;
  // The text is kept as loaded, next to the address it was loaded under, because storedLoader
  // looks documents up by exactly that address.
  for (const auto& document : documents) imported.definitions.push_back({document.url, document.text});
  for (const auto& interface : wsdl.interfaces) {
    model::SoapInterface record;
    record.id = model::newId();
    record.name = interface.name;
    record.soapVersion = interface.soapVersion;
    record.bindingName = interface.bindingName;
    record.definitionUrl = wsdl.url;
    record.endpoints = interface.endpoints;
    for (const auto& operation : interface.operations)
      record.operations.push_back(operationRecord(wsdl, interface, operation, language));
    imported.interfaces.push_back(std::move(record));
  }
  return imported;
}

Outcome<ImportedWsdl> importWsdl(std::string_view address, const Loader& loader, text::Language language) {
  auto loaded = loadDescription(address, loader);
  if (auto* error = std::get_if<DefinitionError>(&loaded)) return std::move(*error);
  // This is a reference into loaded, so loaded has to stay in place until buildImport has copied
  // the texts.
  const auto& documents = std::get<std::vector<LoadedDocument>>(loaded);
  auto parsed = parseWsdl(documents, language);
  if (auto* error = std::get_if<DefinitionError>(&parsed)) return std::move(*error);
  return buildImport(documents, std::get<ParsedWsdl>(parsed), language);
}

Loader storedLoader(std::vector<model::DefinitionFile> files, text::Language language) {
  // The map is shared so that it outlives this call and copies of the returned loader use the same
  // one. If two files have the same address, emplace keeps the first.
  auto byUrl = std::make_shared<std::unordered_map<std::string, std::string>>();
  for (auto& file : files) byUrl->emplace(std::move(file.url), std::move(file.content));
  return [byUrl, language](const std::string& url) -> LoadResult {
    if (auto it = byUrl->find(url); it != byUrl->end()) return it->second;
    return LoadFailure{text::message(language, "wsdl.notCached", {{"url", url}})};
  };
}

namespace {

Outcome<ParsedWsdl> readDescription(const std::string& url, const std::vector<model::DefinitionFile>& files,
                                    text::Language language) {
  auto loaded = loadDescription(url, storedLoader(files, language));
  if (auto* error = std::get_if<DefinitionError>(&loaded)) return std::move(*error);
  return parseWsdl(std::get<std::vector<LoadedDocument>>(loaded), language);
}

// The model interface's place in the description: by binding, else (made by hand or taken
// over without one) by name.
std::optional<Outcome<StoredInterface>> matchInterface(ParsedWsdl wsdl, const model::SoapInterface& interface) {
  const auto& interfaces = wsdl.interfaces;
  auto match = [&](auto same) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < interfaces.size(); ++i)
      if (same(interfaces[i])) return i;
    return std::nullopt;
  };
  const std::string& binding = interface.bindingName.empty() ? interface.name : interface.bindingName;
  auto index = match([&](const ParsedInterface& p) { return p.bindingName == binding; });
  if (!index) index = match([&](const ParsedInterface& p) { return p.name == binding; });
  if (!index) return std::nullopt;
  return Outcome<StoredInterface>(StoredInterface{std::move(wsdl), *index});
}

}  // namespace

std::optional<Outcome<StoredInterface>> readStored(const std::map<std::string, std::vector<model::DefinitionFile>>& definitions,
                                                   const model::SoapInterface& interface, text::Language language) {
  auto stored = definitions.find(interface.definitionUrl);
  if (stored == definitions.end() || stored->second.empty()) return std::nullopt;
  auto parsed = readDescription(interface.definitionUrl, stored->second, language);
  if (auto* error = std::get_if<DefinitionError>(&parsed)) return Outcome<StoredInterface>(std::move(*error));
  return matchInterface(std::move(std::get<ParsedWsdl>(parsed)), interface);
}

Outcome<std::shared_ptr<const ParsedWsdl>> DescriptionCache::get(const std::string& projectId, const std::string& url,
                                                                 const std::vector<model::DefinitionFile>& files,
                                                                 text::Language language) {
  {
    std::lock_guard lock(mutex_);
    for (const Entry& entry : entries_)
      if (entry.projectId == projectId && entry.url == url && entry.files == files) return entry.wsdl;
  }
  // Read outside the lock: other descriptions are served meanwhile.
  auto parsed = readDescription(url, files, language);
  if (auto* error = std::get_if<DefinitionError>(&parsed)) return std::move(*error);
  auto wsdl = std::make_shared<const ParsedWsdl>(std::move(std::get<ParsedWsdl>(parsed)));
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const Entry& entry) { return entry.projectId == projectId && entry.url == url; });
  entries_.push_back({projectId, url, files, wsdl});
  while (entries_.size() > capacity_) entries_.pop_front();
  return wsdl;
}

std::optional<Outcome<StoredInterface>> readStored(DescriptionCache& cache, const std::string& projectId,
                                                   const std::map<std::string, std::vector<model::DefinitionFile>>& definitions,
                                                   const model::SoapInterface& interface, text::Language language) {
  auto stored = definitions.find(interface.definitionUrl);
  if (stored == definitions.end() || stored->second.empty()) return std::nullopt;
  auto parsed = cache.get(projectId, interface.definitionUrl, stored->second, language);
  if (auto* error = std::get_if<DefinitionError>(&parsed)) return Outcome<StoredInterface>(std::move(*error));
  // A copy shares the parsed documents; only the interface lists are copied.
  return matchInterface(*std::get<std::shared_ptr<const ParsedWsdl>>(parsed), interface);
}

}  // namespace velmora::definitions
