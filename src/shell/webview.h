// The web view that shows the front end: its two URI schemes (the embedded
// page, and media within the asset scope), the script message handler of the
// bridge, the navigation rules, and the delivery of events to the page.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "shared/events.h"
#include "shell/app_context.h"
#include "shell/asset_scope.h"
#include "shell/bridge.h"
#include "shell/opener.h"

namespace scrivane::shell {

class WebView : public EventSink {
 public:
  using MessageHandler = std::function<void(BridgeMessage)>;

  // `automated`: the window may be driven by a WebDriver (WebKitWebDriver
  // launches the program with --automation), for measuring the real window.
  WebView(const AppContext& context, const std::filesystem::path& data_dir, Opener& opener, bool automated = false);
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  GtkWidget* widget() const { return GTK_WIDGET(view_); }
  // Messages that arrive before a handler is set are refused.
  void set_message_handler(MessageHandler handler) { handler_ = std::move(handler); }
  void load();
  // Main thread only.
  void run_script(const std::string& script);

  // Any thread.
  void emit(std::string_view name, const nlohmann::ordered_json& payload) override;

 private:
  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static void on_front_end_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_media_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  bool inside_app(std::string_view uri) const;

  const AppContext& context_;
  Opener& opener_;
  AssetScope scope_;
  WebKitWebContext* web_context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  MessageHandler handler_;
};

}  // namespace scrivane::shell
