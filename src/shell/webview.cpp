/*
 * Hosts the application's page in a WebKitGTK view and connects it to the back end. The page and
 * its media are served through two custom URI schemes, while messages from the page go through
 * on_message to handler_ and answers and events return as scripts run in the view.
 * on_decide_policy keeps the view on the application's own origin and passes clicked outside links
 * to the opener. WebKit objects are used on the main thread; work from other threads gets there
 * through run_on_main.
 */
#include "shell/webview.h"

#include <libsoup/soup.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "shared/log.h"
#include "shell/main_thread.h"

namespace scrivane::shell {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kTarget = "scrivane_lib::shell::webview";

// Elements marked with data-scrivane-drag-region move the window when pressed
// (a double press toggles maximising); their children do not.
constexpr char kDragRegionScript[] = R"JS((() => {
  const post = (cmd) => {
    try { window.webkit.messageHandlers.scrivane.postMessage({ id: 'drag-region', cmd, args: {} }); } catch (_) {}
  };
  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || !(e.target instanceof Element) || !e.target.hasAttribute('data-scrivane-drag-region')) return;
    e.preventDefault();
    post(e.detail === 2 ? 'window_toggle_maximize' : 'window_start_dragging');
  }, true);
})();)JS";

// A relative XDG_CACHE_HOME counts as unset.
fs::path cache_dir() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / "com.scrivane.app" / "webview";
  const char* home = std::getenv("HOME");
  return fs::path(home ? home : "/tmp") / ".cache" / "com.scrivane.app" / "webview";
}

// Consumes the caller's reference to body, so the caller must not release the stream; the response
// holds its own while WebKit reads. The request is only borrowed.
void finish(WebKitURISchemeRequest* request, int status, const std::string& mime,
            const std::vector<std::pair<std::string, std::string>>& headers, GInputStream* body, gint64 length) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, length);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [k, v] : headers) soup_message_headers_append(h, k.c_str(), v.c_str());
  webkit_uri_scheme_response_set_http_headers(response, h);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(body);
}

// The string moves to the heap and GBytes wraps it without copying. The free function deletes it
// once the stream, the last holder, lets go, which may be long after this returns.
void finish_bytes(WebKitURISchemeRequest* request, int status, const std::string& mime,
                  const std::vector<std::pair<std::string, std::string>>& headers, std::string bytes) {
  auto* owned = new std::string(std::move(bytes));
  GBytes* data = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                            [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  auto length = static_cast<gint64>(g_bytes_get_size(data));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  g_bytes_unref(data);
  finish(request, status, mime, headers, stream, length);
}

// A short read is a failure, so a file that shrank after the range was worked out gives an error,
// not a part with bytes missing.
std::optional<std::string> read_range(const fs::path& file, std::uint64_t offset, std::uint64_t length) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(static_cast<std::streamoff>(offset));
  std::string out(length, '\0');
  in.read(out.data(), static_cast<std::streamsize>(length));
  if (static_cast<std::uint64_t>(in.gcount()) != length) return std::nullopt;
  return out;
}

std::string request_uri(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  return uri ? uri : "";
}

}  // namespace

// The schemes and signals below get this as a raw pointer, so the WebView must not move and must
// outlive their callbacks. The view comes last because its context, content manager and settings
// are handed over at construction.
WebView::WebView(const AppContext& context, const fs::path& data_dir, Opener& opener, bool automated)
    : context_(context), opener_(opener), scope_(data_dir, context.asset_scope) {
  fs::path data = data_dir / "webview", cache = cache_dir();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_register_uri_scheme(web_context_, std::string(kFrontEndScheme).c_str(), on_front_end_request, this,
                                         nullptr);
  webkit_web_context_register_uri_scheme(web_context_, std::string(kMediaScheme).c_str(), on_media_request, this,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  for (std::string_view scheme : {kFrontEndScheme, kMediaScheme}) {
    std::string s(scheme);
    // Secure keeps these schemes from being treated as mixed content; CORS-enabled allows requests
    // to them from another origin, such as from one scheme to the other.
    webkit_security_manager_register_uri_scheme_as_secure(security, s.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, s.c_str());
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Connected before the handler is registered, so that no message can arrive unheard.
  g_signal_connect(content, std::string("script-message-received::").append(kBridgeHandlerName).c_str(),
                   G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler(content, std::string(kBridgeHandlerName).c_str());
  // Injected before the page's own scripts run, and not into frames. The script posts to
  // messageHandlers.scrivane, so kBridgeHandlerName must be that same name; with another one its
  // catch would swallow the error and dragging would silently stop working.
  WebKitUserScript* script = webkit_user_script_new(kDragRegionScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

  if (automated) {
    // WebKit opens the driver's connection only when WEBKIT_INSPECTOR_SERVER
    // names it, which WebKitWebDriver does for the process it starts.
    log::warn(kTarget, "自动化模式：窗口可由 WebDriver 控制");
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }
  // WebKit accepts these properties only at construction, hence g_object_new with all of them at
  // once. The view takes its own references to content and settings, so the local ones are dropped
  // below.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                       content, "settings", settings, "is-controlled-by-automation",
                                       static_cast<gboolean>(automated), nullptr));
  g_object_unref(content);
  g_object_unref(settings);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
}

void WebView::load() { webkit_web_view_load_uri(view_, context_.front_end_url.c_str()); }

// There is no completion callback, so the script's result and any error it throws are lost. Must
// run on the main thread.
void WebView::run_script(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

// The script text is built on the calling thread and captured by value, so payload may go away
// once emit returns. this is captured too and must still exist when the script runs.
void WebView::emit(std::string_view name, const nlohmann::ordered_json& payload) {
  run_on_main([this, script = event_script(name, payload)] { run_script(script); });
}

bool WebView::inside_app(std::string_view uri) const {
  const std::string& origin = context_.front_end_origin;
  return uri == origin || (uri.starts_with(origin) && uri.size() > origin.size() && uri[origin.size()] == '/');
}

void WebView::on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* self = static_cast<WebView*>(data);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  G_GNUC_END_IGNORE_DEPRECATIONS
  char* json = jsc_value_to_json(value, 0);
  // A value with no JSON form, such as undefined, gives a null pointer; the empty text then goes
  // through the parser's error path.
  auto message = parse_bridge_message(json ? json : "");
  g_free(json);
  if (!message) {
    log::warn(kTarget, "页面消息无法识别: {}", message.error().message);
    // A page waiting on an id gets a rejection instead of waiting forever; without an id there is
    // nobody to answer.
    if (!message.error().id.is_null())
      self->run_script(reply_script(message.error().id, frame_rejection(message.error().message)));
    return;
  }
  if (!self->handler_) {
    self->run_script(reply_script(message->id, frame_rejection("the back end is not ready")));
    return;
  }
  self->handler_(std::move(*message));
}

gboolean WebView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
  auto* self = static_cast<WebView*>(data);
  // FALSE leaves other decisions, such as those on responses, to WebKit's default.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string uri = raw ? raw : "";
  // A request for a new window is not let through even for the application's own pages, as there
  // is only this one view.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (self->inside_app(uri) || uri == "about:blank")) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Everything else leaves the window: outside links go to the system
  // browser, but only when the user clicked them.
  webkit_policy_decision_ignore(decision);
  if (webkit_navigation_action_is_user_gesture(action) && url_opens_externally(uri)) {
    if (auto opened = self->opener_.open_url(uri); !opened)
      log::warn(kTarget, "打开外部链接失败: {}", opened.error().display());
  } else {
    log::info(kTarget, "已阻止页面离开应用: {}", uri);
  }
  return TRUE;
}

// The driver's session gets the window's own view: there is only one.
void WebView::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "scrivane");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                     // WebKit expects a view built with is-controlled-by-automation, which the
                     // constructor sets in automated mode.
                     return static_cast<WebView*>(self)->view_;
                   }),
                   data);
}

void WebView::on_front_end_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<WebView*>(data);
  std::string uri = request_uri(request);
  const Asset* asset = nullptr;
  if (self->inside_app(uri)) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    asset = find_asset(path ? path : "/");
  }
  if (!asset) return finish_bytes(request, 404, "text/plain; charset=utf-8", {}, "not found");
  auto bytes = decompress(*asset);
  if (!bytes) return finish_bytes(request, 500, "text/plain; charset=utf-8", {}, "broken asset");
  // Files under /assets/ are cached for a year (31536000 seconds) without asking again, so changed
  // content there needs a new name. The rest is revalidated on each use.
  std::vector<std::pair<std::string, std::string>> headers = {
      {"Cache-Control", asset->path.starts_with("/assets/") ? "max-age=31536000, immutable" : "no-cache"}};
  finish_bytes(request, 200, std::string(asset->mime), headers, std::move(*bytes));
}

void WebView::on_media_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<WebView*>(data);
  std::optional<std::string> range;
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request))
    if (const char* r = soup_message_headers_get_one(h, "Range")) range = r;
  AssetResponse r = handle_media_request(self->scope_, request_uri(request), range);
  // No file means that handle_media_request has settled the answer itself, with its status and
  // text.
  if (r.file.empty()) return finish_bytes(request, r.status, r.mime, r.headers, r.text);
  // A whole file is streamed from disk, so a large video is never loaded into memory at once.
  if (r.status == 200) {
    GFile* file = g_file_new_for_path(r.file.c_str());
    GFileInputStream* stream = g_file_read(file, nullptr, nullptr);
    g_object_unref(file);
    // The file may have vanished since handle_media_request looked at it.
    if (!stream) return finish_bytes(request, 404, "text/plain; charset=utf-8", {}, "not found");
    return finish(request, 200, r.mime, r.headers, G_INPUT_STREAM(stream), static_cast<gint64>(r.length));
  }
  // A part is read off the main thread; players ask for parts all the time.
  g_object_ref(request);
  // The reference taken above keeps the request alive until the main thread has answered and
  // released it. The thread uses only what it captured: r is moved in, and self is left out so
  // that the read does not depend on the WebView.
  std::thread([request, r = std::move(r)]() mutable {
    auto bytes = read_range(r.file, r.offset, r.length);
    run_on_main([request, r = std::move(r), bytes = std::move(bytes)]() mutable {
      if (bytes) finish_bytes(request, r.status, r.mime, r.headers, std::move(*bytes));
      else finish_bytes(request, 500, "text/plain; charset=utf-8", {}, "read failed");
      g_object_unref(request);
    });
  }).detach();
}

}  // namespace scrivane::shell
