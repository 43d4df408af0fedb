/*
 * Answers the web view's requests for two custom URI schemes inside the process. Both callbacks
 * share one SchemeSources and read it at request time, so an application directory filled in after
 * registration applies to the asset requests that follow. Page answers come from memory, with a
 * Content-Security-Policy header when the answer carries a policy, while asset answers are
 * streamed from disk. Each request is finished once, with either content or an error.
 */
#include "host/schemes.h"

#include <libsoup/soup.h>

#include <string>

#include "host/core/asset_scope.h"
#include "host/core/content_type.h"
#include "host/core/page_answer.h"

namespace kelo {
namespace {

// Finishes the request, so a caller must return straight afterwards instead of answering it a
// second time.
void refuse(WebKitURISchemeRequest* request, const std::string& why) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, why.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

bool from_localhost(WebKitURISchemeRequest* request) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const std::string_view text(uri ? uri : "");
    const auto host_start = text.find("://");
    return host_start != std::string_view::npos &&
           text.substr(host_start + 3).starts_with("localhost/");
}

void answer_page(WebKitURISchemeRequest* request, gpointer data) {
    const auto& sources = *static_cast<const SchemeSources*>(data);
    if (!from_localhost(request)) return refuse(request, "unknown host");
    // The context pointer must be set before the first page request arrives.
    const config::AppContext& context = *sources.context;
    auto answer = answer_page_request(*context.assets, *context.csp_digests,
                                      context.config.content_security_policy,
                                      webkit_uri_scheme_request_get_path(request));
    if (!answer) return refuse(request, answer.error().text);

    // The size is taken before the body is moved away on the next line.
    const auto size = static_cast<gint64>(answer->body.size());
    // WebKit may read the stream after this function returns, so the body moves to a heap string
    // that the GBytes deletes with its last reference. The stream keeps the bytes and the response
    // keeps the stream, which is why the local references can be dropped along the way.
    auto* body = new std::string(std::move(answer->body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer text) { delete static_cast<std::string*>(text); },
        body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    g_object_unref(stream);
    const std::string type(answer->content_type);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    // The response takes ownership of the headers, so they are not released here.
    if (answer->policy) {
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Security-Policy", answer->policy->c_str());
        webkit_uri_scheme_response_set_http_headers(response, headers);
    }
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

void answer_asset(WebKitURISchemeRequest* request, gpointer data) {
    const auto& sources = *static_cast<const SchemeSources*>(data);
    if (!from_localhost(request)) return refuse(request, "unknown host");
    if (!sources.app_dir) return refuse(request, "no application directory");
    // The address, not the parsed path: the path is one percent-encoded URI component.
    const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    // Keeps what lies between the prefix and any query or fragment, still encoded: a remainder of
    // "a%2Fb.jpg?v=1" becomes "a%2Fb.jpg". With neither mark present, the search gives npos and
    // the whole remainder stays.
    std::string_view encoded = uri.substr(config::ASSET_PREFIX.size());
    encoded = encoded.substr(0, encoded.find_first_of("?#"));
    const auto file = resolve_media_asset(encoded, *sources.app_dir);
    if (!file) return refuse(request, file.error().text);

    GFile* handle = g_file_new_for_path(file->c_str());
    GError* error = nullptr;
    GFileInputStream* stream = g_file_read(handle, nullptr, &error);
    g_object_unref(handle);
    // The file may be missing or unreadable even though its path resolved; GIO's own error then
    // goes to the page's request.
    if (!stream) {
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    std::error_code size_error;
    const auto size = std::filesystem::file_size(*file, size_error);
    const std::string type(content_type_for(file->string()));
    // A length of -1 tells WebKit that the size is unknown, so a failed size query does not stop
    // the file from being served.
    webkit_uri_scheme_request_finish(request, G_INPUT_STREAM(stream),
                                     size_error ? -1 : static_cast<gint64>(size), type.c_str());
    g_object_unref(stream);
}

}  // namespace

void register_schemes(WebKitWebContext* web_context, const SchemeSources& sources) {
    // The registration takes a plain gpointer; both callbacks cast it back to const and only read
    // through it.
    auto* data = const_cast<SchemeSources*>(&sources);
    const std::string app_scheme(config::APP_SCHEME);
    const std::string asset_scheme(config::ASSET_SCHEME);
    webkit_web_context_register_uri_scheme(web_context, app_scheme.c_str(), answer_page, data,
                                           nullptr);
    webkit_web_context_register_uri_scheme(web_context, asset_scheme.c_str(), answer_asset, data,
                                           nullptr);
    // Secure schemes make the page a secure context: the clipboard, the camera, the microphone
    // and geolocation are only offered to secure pages.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, app_scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_secure(security, asset_scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, app_scheme.c_str());
}

}  // namespace kelo
