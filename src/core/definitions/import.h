#pragma once
// From a description to project records: the SOAP interfaces with their operations and first
// requests, and the fetched documents the project keeps to read the description again offline.
#include "core/definitions/wsdl.h"
#include "core/model/records.h"

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace velmora::definitions {

struct ImportedWsdl {
  std::string definitionUrl;                       // the address of the first document
  std::vector<model::DefinitionFile> definitions;  // every loaded document, in load order
  std::vector<model::SoapInterface> interfaces;
};

// Loads, parses and builds the records; each operation gets "Request 1" with the sample request.
Outcome<ImportedWsdl> importWsdl(std::string_view address, const Loader& loader, text::Language language);
ImportedWsdl buildImport(const std::vector<LoadedDocument>& documents, const ParsedWsdl& wsdl, text::Language language);

// Serves only `files`, by exact address; others fail with the not-cached message.
Loader storedLoader(std::vector<model::DefinitionFile> files, text::Language language);

// A description read again from a project's stored documents, with the interface's place in it.
struct StoredInterface {
  ParsedWsdl wsdl;
  std::size_t index = 0;  // into wsdl.interfaces
  const ParsedInterface& parsed() const { return wsdl.interfaces[index]; }
};
// Nothing when no documents are stored for the interface's description or no binding matches;
// a failure when the stored set cannot be read.
std::optional<Outcome<StoredInterface>> readStored(const std::map<std::string, std::vector<model::DefinitionFile>>& definitions,
                                                   const model::SoapInterface& interface, text::Language language);

// Parsed descriptions kept per project and address, so samples, mock samples and schema checks
// read a project's stored documents once instead of on every call. The documents are part of
// the key: a changed set is read again. Failures are not kept. Safe to share between threads.
class DescriptionCache {
 public:
  explicit DescriptionCache(std::size_t capacity = 32) : capacity_(capacity) {}

  // The description at `url` read from `files` (the documents the project stores for it).
  Outcome<std::shared_ptr<const ParsedWsdl>> get(const std::string& projectId, const std::string& url,
                                                 const std::vector<model::DefinitionFile>& files, text::Language language);

 private:
  struct Entry {
    std::string projectId, url;
    std::vector<model::DefinitionFile> files;
    std::shared_ptr<const ParsedWsdl> wsdl;
  };
  std::mutex mutex_;
  std::deque<Entry> entries_;  // oldest first
  std::size_t capacity_;
};

// readStored through the cache, for the project `projectId`.
std::optional<Outcome<StoredInterface>> readStored(DescriptionCache& cache, const std::string& projectId,
                                                   const std::map<std::string, std::vector<model::DefinitionFile>>& definitions,
                                                   const model::SoapInterface& interface, text::Language language);

}  // namespace velmora::definitions
