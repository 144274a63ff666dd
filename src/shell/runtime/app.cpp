/*
 * Gathers a program's manifest, command handler and hooks, hands them to one Runtime and starts
 * its toolkit; the objects given out afterwards are thin handles that forward to that Runtime. The
 * setters store their argument and return the builder, so calls chain and a repeated setter
 * replaces the earlier value. Nothing is started before build(), which moves the stored parts out,
 * so a builder serves for one build. AppHandle, Application and the functions made by poster()
 * share ownership of the Runtime, and each keeps it alive.
 */
#include "shell/app.hpp"

#include <gio/gio.h>

#include "shell/runtime/runtime.hpp"
#include "shell/support/gobject.hpp"

namespace vemlo::shell {

AppHandle::AppHandle(std::shared_ptr<Runtime> runtime) : runtime_(std::move(runtime)) {}

const Manifest& AppHandle::manifest() const { return runtime_->manifest(); }

// The pointer travels without its type, so whoever reads it back through state_any() must cast it
// to the very type whose type_index was passed.
bool AppHandle::manage_any(std::type_index type, std::shared_ptr<void> state) {
  return runtime_->manage(type, std::move(state));
}

void* AppHandle::state_any(std::type_index type) const { return runtime_->state(type); }

Result<void> AppHandle::create_window(WindowOptions options) { return runtime_->create_window(std::move(options)); }

void AppHandle::emit(std::string_view event, const Json& payload) { runtime_->emit(std::string(event), payload); }

bool AppHandle::request_exit(int status) { return runtime_->request_exit(status); }

void AppHandle::post(std::move_only_function<void()> task) { runtime_->post(std::move(task)); }

// The function captures the shared pointer and not this handle, so it may outlive the handle it
// came from.
std::function<void(std::move_only_function<void()>)> AppHandle::poster() const {
  return [runtime = runtime_](std::move_only_function<void()> task) { runtime->post(std::move(task)); };
}

void AppHandle::on_exit(std::function<void()> hook) { runtime_->on_exit(std::move(hook)); }

Application::Application(std::shared_ptr<Runtime> runtime) : runtime_(std::move(runtime)) {}

void Application::run() { runtime_->run(); }

Builder::Builder(Manifest manifest) : manifest_(std::move(manifest)) {}

Builder& Builder::commands(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

Builder& Builder::web_context(WebContextHook hook) {
  web_context_ = std::move(hook);
  return *this;
}

Builder& Builder::context_menu(ContextMenuHook hook) {
  context_menu_ = std::move(hook);
  return *this;
}

Builder& Builder::web_extensions_directory(std::string directory) {
  web_extensions_directory_ = std::move(directory);
  return *this;
}

namespace {

void resolve_early(const std::string& host) {
  // GLib returns a new reference here, hence adopt. The pending lookup holds its own, so letting
  // this one go at the end of the function doesn't cancel it.
  auto resolver = Ref<GResolver>::adopt(g_resolver_get_default());
  // The answer itself isn't needed here.
  g_resolver_lookup_by_name_async(
      resolver.get(), host.c_str(), nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        GErrorPtr error;
        GList* addresses = g_resolver_lookup_by_name_finish(G_RESOLVER(source), result, error.out());
        // On failure the list is null, which is GLib's empty list, so there is nothing to free.
        g_resolver_free_addresses(addresses);
      },
      nullptr);
}

}  // namespace

Builder& Builder::connect_early(std::string host) {
  early_host_ = std::move(host);
  return *this;
}

Result<Application> Builder::build() {
  auto runtime = std::make_shared<Runtime>(std::move(manifest_), std::move(handler_), std::move(setup_),
                                           std::move(web_context_), std::move(web_extensions_directory_));
  runtime->set_context_menu_hook(std::move(context_menu_));
  // The lookup first, before the toolkit: it runs on GLib's resolver thread
  // meanwhile, and the engine's own lookup then finds the answer in the
  // system's resolver cache (where the desktop has one).
  if (!early_host_.empty()) resolve_early(early_host_);
  // On failure the local shared pointer is dropped and the caller gets the toolkit's error in
  // place of an Application.
  if (auto started = runtime->start_toolkit(); !started) return std::unexpected(started.error());
  if (!early_host_.empty()) runtime->connect_early(early_host_);
  return Application(std::move(runtime));
}

}  // namespace vemlo::shell
