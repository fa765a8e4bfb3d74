/*
 * Answers the page's requests from the resources compiled into the program. registerAssetScheme
 * hooks serve into a web context, and serve maps the URI's path to a resource path, looks up the
 * bytes and replies with a content type chosen by suffix. Each request ends in exactly one finish
 * call, with a response or through fail.
 */
#include "host/asset_scheme.h"

#include <webkit2/webkit2.h>

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace velmora::host {
namespace {

constexpr const char* resourcePrefix = "/dev/velmora/ui";

// The size must equal the number of rows: a spare entry would have an empty suffix, which every
// path ends with, and a null type. No suffix here is the tail of another, so the order is free.
constexpr std::array<std::pair<std::string_view, const char*>, 12> contentTypes{{
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".ico", "image/x-icon"},
    {".woff2", "font/woff2"},
    {".woff", "font/woff"},
    {".ttf", "font/ttf"},
    {".wasm", "application/wasm"},
}};

const char* contentTypeOf(std::string_view path) {
  for (const auto& [suffix, type] : contentTypes)
    if (path.ends_with(suffix)) return type;
  return "application/octet-stream";
}

void fail(WebKitURISchemeRequest* request, const std::string& message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  // Matches two dots anywhere, so a name such as "a..b.js" is also answered as not found.
  if (path.find("..") != std::string::npos) return fail(request, "not found: " + path);
  // "/index.html" becomes "/dev/velmora/ui/index.html"; the path brings its own slash.
  std::string resource = resourcePrefix + path;
  GBytes* bytes = g_resources_lookup_data(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!bytes) return fail(request, "not found: " + path);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(response, contentTypeOf(path));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The request, response and stream hold their own references, so the local ones are dropped
  // here.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

void registerAssetScheme(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, assetScheme, serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure, so that local storage persists and module scripts load as from https.
  webkit_security_manager_register_uri_scheme_as_secure(security, assetScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, assetScheme);
}

}  // namespace velmora::host
