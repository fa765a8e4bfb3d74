#include "core/definitions/file_loader.h"

#include "core/text/catalogue.h"
#include "sys/text_files.h"

#include <curl/curl.h>

#include <cstring>
#include <filesystem>

namespace velmora::definitions {

std::optional<std::string> filePathOf(const std::string& url) {
  CURLU* handle = curl_url();
  if (!handle) return std::nullopt;
  std::optional<std::string> path;
  char* scheme = nullptr;
  char* decoded = nullptr;
  // The steps run in this order and stop at the first failure; decoding turns "/my%20docs" into
  // "/my docs".
  if (curl_url_set(handle, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
      curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && std::strcmp(scheme, "file") == 0 &&
      curl_url_get(handle, CURLUPART_PATH, &decoded, CURLU_URLDECODE) == CURLUE_OK) {
    // Copied before curl_free releases the buffer.
    path = decoded;
  }
  curl_free(scheme);
  curl_free(decoded);
  curl_url_cleanup(handle);
  return path;
}

LoadResult loadFile(const std::string& url) {
  auto path = filePathOf(url);
  if (!path) return LoadFailure{"Nur Dateiadressen werden unterstützt: " + url};
  std::error_code error;
  auto size = std::filesystem::file_size(*path, error);
  if (error) return LoadFailure{"Datei nicht lesbar: " + *path + " (" + error.message() + ")"};
  if (size > maxDocumentBytes) return LoadFailure{"Datei zu groß: " + *path};
  // Read like a project file: close-on-exec, and only a regular file.
  auto bytes = sys::readFileBytes(*path);
  // This loader's texts are German.
  if (auto* failure = std::get_if<sys::FileError>(&bytes))
    return LoadFailure{"Datei nicht lesbar: " + text::message(text::Language::de, failure->key, failure->arguments)};
  return std::move(std::get<std::string>(bytes));
}

}  // namespace velmora::definitions
