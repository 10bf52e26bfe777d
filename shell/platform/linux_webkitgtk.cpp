// The platform on Linux: GTK 3 and WebKitGTK 4.1.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "gpu_probe.hpp"
#include "log.hpp"
#include "platform/platform.hpp"

namespace varnel::shell::platform {
namespace {

// Frees a g_malloc'ed string at scope end.
struct OwnedGString {
  gchar* value;
  ~OwnedGString() { g_free(value); }
};

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.starts_with(prefix);
}

// An address fit for the log: links carry session tokens in their query or fragment.
std::string loggable(std::string_view url) {
  return std::string(url.substr(0, url.find_first_of("?#")));
}

// A single-window platform built on GTK and WebKitGTK. Calls are expected in the order create_app,
// serve_scheme, create_window, then run_loop. Every GLib callback below receives `this` as user
// data, so the object must outlive the window, the view and the context.
class LinuxWebKitGtk final : public Platform {
 public:
  ~LinuxWebKitGtk() override {
    // Handlers are disconnected first so that destroying the window does not run
    // on_window_destroyed, and with it gtk_main_quit, on an object that is being torn down.
    if (window_ != nullptr) {
      g_signal_handlers_disconnect_by_data(window_, this);
      gtk_widget_destroy(window_);
    }
    if (context_ != nullptr) g_object_unref(context_);
  }

  void set_command_handler(CommandHandler handler) override {
    // No script message handler is registered, so page scripts have no command channel at all.
    // The one native channel that remains (user messages from the web process) asks this
    // handler and answers unknown names with "command not found".
    command_handler_ = std::move(handler);
  }

  void create_app(const AppConfig& config, const LaunchOptions& options) override {
    options_ = options;
    product_name_ = config.product_name;
    g_set_prgname(config.identifier.c_str());
    g_set_application_name(config.product_name.c_str());
    // GTK is initialised without argv, so it sees no command-line options; failure here means
    // there is no display to connect to.
    if (!gtk_init_check(nullptr, nullptr)) {
      throw RunError("cannot open the display (is DISPLAY or WAYLAND_DISPLAY set?)");
    }
    log::debug("display open");

    // Web data (local storage, cookies) lives in the user's data folder for this application
    // id and survives restarts; the backend session depends on it.
    const OwnedGString data_dir{
        g_build_filename(g_get_user_data_dir(), config.identifier.c_str(), nullptr)};
    const OwnedGString cache_dir{
        g_build_filename(g_get_user_cache_dir(), config.identifier.c_str(), nullptr)};
    // The local manager reference is dropped once the context has been created with it.
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data_dir.value, "base-cache-directory", cache_dir.value, nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    if (context_ == nullptr) throw RunError("cannot create the web context");
    // Set here, before any view exists, because the web processes start only for views.
    webkit_web_context_set_sandbox_enabled(context_, TRUE);
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    log::debug("web context ready");

    if (options.development) {
      std::string origin = config.dev_url;
      if (origin.ends_with('/')) origin.pop_back();
      app_origin_ = origin;
    } else {
      app_origin_ = std::string(k_app_origin);
    }

    // Automation needs this context flag and also each view created with
    // is-controlled-by-automation, which create_window does.
    if (options.automation) {
      webkit_web_context_set_automation_allowed(context_, TRUE);
      g_signal_connect(context_, "automation-started", G_CALLBACK(&on_automation_started), this);
    }
  }

  // Only a pointer is kept, so the AssetServer must outlive every request the scheme receives.
  void serve_scheme(std::string_view scheme, const AssetServer& server) override {
    server_ = &server;
    const std::string name(scheme);
    webkit_web_context_register_uri_scheme(context_, name.c_str(), &on_scheme_request, this,
                                           nullptr);
  }

  void create_window(const WindowConfig& window, const WindowIcon& icon,
                     const std::string& url) override {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (window_ == nullptr) throw RunError("cannot create the window");
    gtk_window_set_title(GTK_WINDOW(window_), window.title.c_str());
    // Fractional logical sizes are truncated toward zero: 1024.9 becomes 1024.
    gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(window.inner_size.width),
                                static_cast<int>(window.inner_size.height));
    gtk_window_set_resizable(GTK_WINDOW(window_), window.resizable);
    gtk_window_set_decorated(GTK_WINDOW(window_), window.decorations);
    gtk_window_set_deletable(GTK_WINDOW(window_), window.closable);
    gtk_window_set_keep_above(GTK_WINDOW(window_), window.always_on_top);
    gtk_window_set_keep_below(GTK_WINDOW(window_), window.always_on_bottom);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), window.skip_taskbar);
    if (window.visible_on_all_workspaces) gtk_window_stick(GTK_WINDOW(window_));
    // LogicalSize is reused for the position, with x in width and y in height.
    if (window.position) {
      gtk_window_move(GTK_WINDOW(window_), static_cast<int>(window.position->width),
                      static_cast<int>(window.position->height));
    }
    set_size_limits(window);
    set_icon(icon);
    g_signal_connect(window_, "destroy", G_CALLBACK(&on_window_destroyed), this);

    // The view shares the one context; is-ephemeral follows the window's incognito flag, so an
    // incognito window keeps no web data.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                         "is-controlled-by-automation", options_.automation,
                                         "is-ephemeral", window.incognito, nullptr));
    if (view_ == nullptr) throw RunError("cannot create the web view");
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    // Developer extras change only when the config gives a value; none keeps WebKit's default.
    if (window.devtools) webkit_settings_set_enable_developer_extras(settings, *window.devtools);
    if (!has_gpu_render_node()) {
      // Software compositing delays the first paint by about 0.3 s and adds ~60 MiB.
      webkit_settings_set_hardware_acceleration_policy(settings,
                                                       WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    if (!window.drag_drop_enabled) gtk_drag_dest_unset(GTK_WIDGET(view_));
    // on_zoom_changed reads this flag on every zoom change and snaps any other level back to 1.0.
    pin_zoom_ = !window.zoom_hotkeys_enabled;
    g_signal_connect(view_, "notify::zoom-level", G_CALLBACK(&on_zoom_changed), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&on_decide_policy), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(&on_load_failed), this);
    g_signal_connect(view_, "close", G_CALLBACK(&on_view_close), this);
    // This is the only native command entry point; see on_user_message.
    g_signal_connect(view_, "user-message-received", G_CALLBACK(&on_user_message), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&on_web_process_terminated), this);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

    // Only the scheme, host and path are logged.
    log::debug("loading " + loggable(url));
    webkit_web_view_load_uri(view_, url.c_str());
    if (window.fullscreen) gtk_window_fullscreen(GTK_WINDOW(window_));
    if (window.maximized) gtk_window_maximize(GTK_WINDOW(window_));
    // An invisible window still loads, but it is neither shown nor focused.
    if (window.visible) {
      gtk_widget_show_all(window_);
      if (window.focused) gtk_window_present(GTK_WINDOW(window_));
      gtk_widget_grab_focus(GTK_WIDGET(view_));
    }
  }

  // Each callback sits in its own heap block owned by watches_, so the address handed to GLib
  // stays fixed as the vector grows. on_fd_readable always continues, so the watch stays
  // installed.
  void watch_fd(int fd, std::function<void()> readable) override {
    watches_.push_back(std::make_unique<std::function<void()>>(std::move(readable)));
    g_unix_fd_add(fd, G_IO_IN, &on_fd_readable, watches_.back().get());
  }

  void open_path(const std::string& path, const std::string& activation) override {
    // Does nothing before create_window, or after on_window_destroyed has cleared both pointers.
    if (window_ == nullptr || view_ == nullptr) return;
    if (!path.empty()) {
      const std::string url = app_origin_ + path;
      log::debug("opening " + loggable(url));
      webkit_web_view_load_uri(view_, url.c_str());
    }
    if (!activation.empty()) {
      // On a mapped window this focuses it with the launch's time (X11) or token (Wayland).
      gtk_window_set_startup_id(GTK_WINDOW(window_), activation.c_str());
      gdk_notify_startup_complete_with_id(activation.c_str());
    }
    // The window is presented even when the path is empty, so a call with only an activation still
    // raises it.
    gtk_window_present(GTK_WINDOW(window_));
  }

  void run_loop() override {
    // Without a window, gtk_main would never be told to quit, so this is reported as an error
    // instead.
    if (window_ == nullptr) throw RunError("no window to run");
    log::debug("event loop running");
    gtk_main();
  }

 private:
  // GDK hints are built only for the limits the config gives; with neither limit, no hints call is
  // made.
  void set_size_limits(const WindowConfig& window) {
    GdkGeometry geometry{};
    int hints = 0;
    if (window.min_inner_size) {
      geometry.min_width = static_cast<int>(window.min_inner_size->width);
      geometry.min_height = static_cast<int>(window.min_inner_size->height);
      hints |= GDK_HINT_MIN_SIZE;
    }
    if (window.max_inner_size) {
      geometry.max_width = static_cast<int>(window.max_inner_size->width);
      geometry.max_height = static_cast<int>(window.max_inner_size->height);
      hints |= GDK_HINT_MAX_SIZE;
    }
    if (hints != 0) {
      gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geometry,
                                    static_cast<GdkWindowHints>(hints));
    }
  }

  // Any buffer whose length is not 32 × 32 × 4 = 4096 bytes is ignored, and the window keeps the
  // default icon. Otherwise the pixbuf reads rows of n × 4 = 128 bytes with alpha.
  void set_icon(const WindowIcon& icon) {
    constexpr int n = WindowIcon::k_size;
    if (icon.rgba.size() != static_cast<std::size_t>(n) * n * 4) return;
    // g_bytes_new copies the pixels, so the pixbuf does not depend on `icon` after this call.
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, n, n, n * 4);
    g_bytes_unref(bytes);
    gtk_window_set_icon(GTK_WINDOW(window_), pixbuf);
    g_object_unref(pixbuf);
  }

  bool in_app(std::string_view uri) const {
    return uri == app_origin_ || starts_with(uri, app_origin_ + "/") ||
           starts_with(uri, "blob:" + app_origin_ + "/") || starts_with(uri, "about:") ||
           starts_with(uri, "data:");
  }

  void open_outside(const char* uri) {
    GError* error = nullptr;
    // A failure is only logged; the caller ignores the navigation either way.
    if (!gtk_show_uri_on_window(GTK_WINDOW(window_), uri, GDK_CURRENT_TIME, &error)) {
      log::warn(std::string("cannot open ") + uri + ": " + (error ? error->message : "unknown"));
      g_clear_error(&error);
    }
  }

  // Runs the stored callback each time the descriptor is readable.
  static gboolean on_fd_readable(gint /*fd*/, GIOCondition /*condition*/, gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_CONTINUE;
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<LinuxWebKitGtk*>(data);
    const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    // A missing path is treated as "/", which resolves to the entry page.
    const std::string_view path = raw_path != nullptr ? raw_path : "/";
    log::debug("request " + std::string(uri));

    std::optional<ServedAsset> served;
    // This uses the same prefix rule as in_app, where the slash keeps look-alike hosts out.
    if (uri == k_app_origin || starts_with(uri, std::string(k_app_origin) + "/")) {
      served = self->server_->serve(path);
    }
    if (!served) {
      GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found: %s",
                                  std::string(path).c_str());
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }

    // The server keeps the expanded bytes for its lifetime, which spans the event loop.
    GBytes* bytes = g_bytes_new_static(served->body.data(), served->body.size());
    // g_bytes_new_static does not copy, and the stream takes its own reference, so the local one
    // is released right away.
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(served->body.size()));
    g_object_unref(stream);
    // Every served asset gets status 200, including the entry page when it is returned for an
    // unknown path.
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    const std::string media_type(served->media_type);
    webkit_uri_scheme_response_set_content_type(response, media_type.c_str());
    // Scripts see only the headers given here, so the media type goes in as well.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", media_type.c_str());
    // The server sets the policy only for HTML.
    if (served->content_security_policy) {
      soup_message_headers_append(headers, "Content-Security-Policy",
                                  std::string(*served->content_security_policy).c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
  }

  // The window stays on the app: off-app navigations (a dropped file, a link to a web page)
  // never replace the interface; links the user clicks open in the system's browser. WebKit asks
  // the same question for frames, and cannot say which frame a navigation is for, so a
  // script-started https navigation is let through here (a file preview frame) and the main
  // frame is held on the app when its response arrives.
  static gboolean on_decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<LinuxWebKitGtk*>(data);
    // Response decisions go to keep_main_frame_on_app; navigation and new-window actions are
    // judged by their target address.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      return self->keep_main_frame_on_app(WEBKIT_RESPONSE_POLICY_DECISION(decision));
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string_view target = uri != nullptr ? uri : "";
    // In-app navigation actions proceed by returning FALSE. New-window requests never reach either
    // FALSE branch, so they are always ignored, though a clicked web link among them is handed to
    // the browser first.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && self->in_app(target)) {
      return FALSE;
    }
    const bool web_link = starts_with(target, "https://") || starts_with(target, "http://") ||
                          starts_with(target, "mailto:");
    const bool gesture = webkit_navigation_action_is_user_gesture(action);
    // Example: a clicked https link opens in the browser and the view stays. The same link
    // followed by script, without a user gesture, in a navigation action goes on to the next
    // branch.
    if (web_link && gesture) {
      self->open_outside(uri);
    } else if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
               starts_with(target, "https://")) {
      // The navigation is let through so that a frame can load it. If it was the main frame,
      // keep_main_frame_on_app stops it when its response arrives.
      return FALSE;
    } else {
      // Anything else, such as file: or an http address started by script, is dropped with a debug
      // line cut to 200 characters.
      log::debug("navigation kept inside the app, ignored " + std::string(target.substr(0, 200)));
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  gboolean keep_main_frame_on_app(WebKitResponsePolicyDecision* decision) const {
    // Subframe responses pass; only the main frame's main resource is held to the app.
    if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) return FALSE;
    const char* uri =
        webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(decision));
    const std::string_view target = uri != nullptr ? uri : "";
    if (in_app(target)) return FALSE;
    log::debug("page kept on the app, ignored " + std::string(target.substr(0, 200)));
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    return TRUE;
  }

  // A failed off-app load of the main frame leaves the interface as it is instead of WebKit's
  // error page.
  static gboolean on_load_failed(WebKitWebView* /*view*/, WebKitLoadEvent /*event*/,
                                 const char* failing_uri, GError* error, gpointer data) {
    const auto* self = static_cast<LinuxWebKitGtk*>(data);
    const std::string_view target = failing_uri != nullptr ? failing_uri : "";
    // In-app failures keep WebKit's usual handling; returning TRUE for off-app failures keeps the
    // current page.
    if (self->in_app(target)) return FALSE;
    log::debug("off-app load failed, page kept: " + std::string(target.substr(0, 200)) + " (" +
               (error != nullptr ? error->message : "unknown") + ")");
    return TRUE;
  }

  static void on_zoom_changed(WebKitWebView* view, GParamSpec* /*property*/, gpointer data) {
    auto* self = static_cast<LinuxWebKitGtk*>(data);
    // Setting the level fires this handler again, which then sees exactly 1.0 and stops.
    if (self->pin_zoom_ && webkit_web_view_get_zoom_level(view) != 1.0) {
      webkit_web_view_set_zoom_level(view, 1.0);
    }
  }

  static gboolean on_user_message(WebKitWebView* /*view*/, WebKitUserMessage* message,
                                  gpointer data) {
    auto* self = static_cast<LinuxWebKitGtk*>(data);
    const char* name = webkit_user_message_get_name(message);
    const std::string command = name != nullptr ? name : "";
    // A handler that returns true has taken the message. Otherwise the reply names the command as
    // unknown, and the log line cuts the name to 100 characters while the reply does not.
    if (self->command_handler_ && self->command_handler_(command)) return TRUE;
    log::debug("command not found: " + command.substr(0, 100));
    webkit_user_message_send_reply(
        message, webkit_user_message_new(("command not found: " + command).c_str(), nullptr));
    return TRUE;
  }

  static void on_view_close(WebKitWebView* /*view*/, gpointer data) {
    auto* self = static_cast<LinuxWebKitGtk*>(data);
    // A page's close request destroys the GTK window, which ends the loop through
    // on_window_destroyed.
    if (self->window_ != nullptr) gtk_widget_destroy(self->window_);
  }

  static void on_window_destroyed(GtkWidget* /*window*/, gpointer data) {
    auto* self = static_cast<LinuxWebKitGtk*>(data);
    // The pointers are cleared before quitting so that open_path, run_loop and the destructor see
    // the widgets are gone.
    self->window_ = nullptr;
    self->view_ = nullptr;
    gtk_main_quit();
  }

  static void on_web_process_terminated(WebKitWebView* view,
                                        WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* self = static_cast<LinuxWebKitGtk*>(data);
    // A termination requested through the API is not treated as a failure and is not reloaded.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    log::error(reason == WEBKIT_WEB_PROCESS_CRASHED ? "the web process crashed"
                                                    : "the web process exceeded its memory limit");
    // Reload once; a page that keeps crashing its process is left alone.
    const auto now = std::chrono::steady_clock::now();
    // At most one reload happens per 10 seconds: a crash 3 s after the last reload is only logged.
    // last_recovery_ starts at the clock's zero point.
    if (now - self->last_recovery_ > std::chrono::seconds(10)) {
      self->last_recovery_ = now;
      webkit_web_view_reload(view);
    }
  }

  static void on_automation_started(WebKitWebContext* /*context*/, WebKitAutomationSession* session,
                                    gpointer data) {
    auto* self = static_cast<LinuxWebKitGtk*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    // The session reports the product name with a fixed version of 1.0.0.
    webkit_application_info_set_name(info, self->product_name_.c_str());
    webkit_application_info_set_version(info, 1, 0, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // Connected per session so that its requests for a browsing context get the existing view.
    g_signal_connect(session, "create-web-view", G_CALLBACK(&on_create_web_view), self);
  }

  // No new view is created, and this returns null once the window has closed.
  static WebKitWebView* on_create_web_view(WebKitAutomationSession* /*session*/, gpointer data) {
    // The one window serves as the session's browsing context.
    return static_cast<LinuxWebKitGtk*>(data)->view_;
  }

  CommandHandler command_handler_;
  LaunchOptions options_;
  std::string product_name_;
  std::string app_origin_;
  // Set by serve_scheme; on_scheme_request dereferences it directly, so serve_scheme must come
  // before any load of the scheme.
  const AssetServer* server_ = nullptr;
  // Owned reference, released in the destructor.
  WebKitWebContext* context_ = nullptr;
  // Owned by GTK and cleared by on_window_destroyed; the destructor destroys it only while it is
  // still set.
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool pin_zoom_ = true;
  std::chrono::steady_clock::time_point last_recovery_{};
  std::vector<std::unique_ptr<std::function<void()>>> watches_;
};

}  // namespace

// Each call returns a fresh, unconfigured platform, on which create_app must run first.
std::unique_ptr<Platform> create_default() { return std::make_unique<LinuxWebKitGtk>(); }

// Reads this process's own argument list from /proc as NUL-separated strings, so arguments come
// exactly as passed, empty ones included; the program name is then dropped.
std::vector<std::string> process_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    // A last argument without a trailing NUL still counts.
    if (end == std::string::npos) end = all.size();
    arguments.emplace_back(all.substr(start, end - start));
    start = end + 1;
  }
  if (!arguments.empty()) arguments.erase(arguments.begin());
  return arguments;
}

// Blanks the query and fragment of every argument that starts with "varnel:" in any case, in the
// process's own argument memory. Anything reading /proc/self/cmdline afterwards, process_arguments
// included, sees each such address only up to '?' or '#', so the arguments must be read before
// this runs.
void hide_argument_secrets() {
  // /proc/self/stat fields 48 and 49 are where the argument strings lie (arg_start, arg_end).
  std::ifstream in("/proc/self/stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The process name in field 2 may contain spaces and parentheses, so parsing starts after the
  // last ')'.
  const auto name_end = stat.rfind(')');
  if (name_end == std::string::npos) return;
  std::istringstream fields(stat.substr(name_end + 1));
  std::vector<std::string> values;  // values[0] is field 3
  for (std::string field; fields >> field;) values.push_back(field);
  if (values.size() < 47) return;
  // values[i] is field i + 3, so values[45] and values[46] are fields 48 and 49, and 47 values are
  // needed to reach them.
  const auto start = static_cast<std::uintptr_t>(std::strtoull(values[45].c_str(), nullptr, 10));
  const auto end = static_cast<std::uintptr_t>(std::strtoull(values[46].c_str(), nullptr, 10));
  // Missing or inconsistent bounds leave the arguments untouched.
  if (start == 0 || end <= start) return;
  char* const first = reinterpret_cast<char*>(start);
  char* const last = reinterpret_cast<char*>(end);
  for (char* arg = first; arg < last;) {
    // strnlen keeps the scan inside the argument area even if the last string has no terminator.
    const std::size_t length = strnlen(arg, static_cast<std::size_t>(last - arg));
    if (g_ascii_strncasecmp(arg, "varnel:", 7) == 0) {
      for (std::size_t i = 0; i < length; ++i) {
        if (arg[i] == '?' || arg[i] == '#') {
          // Overwriting with NULs keeps the area's length, so later arguments stay in place.
          // `length` is still the original, so the step below skips the blanked tail.
          std::fill(arg + i, arg + length, '\0');
          break;
        }
      }
    }
    arg += length + 1;
  }
}

}  // namespace varnel::shell::platform
