#include "shell/channel/channel.hpp"

#include <dlfcn.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <cstdio>
#include <iterator>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "shell/assets.hpp"
#include "shell/channel/sealed.hpp"
#include "shell/channel/wire.hpp"
#include "shell/support/gobject.hpp"
#include "shell/support/program_files.hpp"
#include "shell/support/unique_fd.hpp"
#include "shell/window/shell_window.hpp"
#include "url/url.hpp"
#include "vemlo/build_config.hpp"

namespace vemlo::embedded {
extern const unsigned char shell_invoke_js[];
extern const std::size_t shell_invoke_js_size;
}  // namespace vemlo::embedded

namespace vemlo::shell {
namespace {

// Who is calling: a page of our own asset scheme is local; anything else is
// represented by its full address. A web view asks about few addresses (its
// frames', its top document's), so the last answers are kept.
std::optional<std::string> caller_url(std::string_view href) {
  struct Known {
    std::string href;
    bool local = false;
  };
  static Known known[4];
  static std::size_t next = 0;
  for (const Known& k : known) {
    if (!k.href.empty() && k.href == href) return k.local ? std::nullopt : std::optional<std::string>(href);
  }
  auto parsed = url::Url::parse(href);
  const bool local = parsed && parsed->scheme() == kAssetScheme;
  known[next] = Known{std::string(href), local};
  next = (next + 1) % std::size(known);
  if (local) return std::nullopt;
  return std::string(href);
}

std::string_view bytes_of(GVariant* bytestring) {
  gsize size = 0;
  const void* data = g_variant_get_fixed_array(bytestring, &size, 1);
  return {static_cast<const char*>(data), size};
}

void send_reply(WebKitUserMessage* message, const CommandResult& result) {
  static const GVariantType* const kType = g_variant_type_new(wire::kReplyType);
  auto bytes = bytes_owning(wire::reply_parameters(wire::encode_reply(result)));
  webkit_user_message_send_reply(
      message, webkit_user_message_new(wire::kReplyMessage, g_variant_new_from_bytes(kType, bytes.get(), TRUE)));
}

// Answers on the main thread, whichever thread the command answers on; a
// reply to a web process that has gone meanwhile is dropped by the engine.
Responder reply_through(WebKitUserMessage* message) {
  return Responder([message = Ref<WebKitUserMessage>::ref(message)](CommandResult result) {
    if (g_main_context_is_owner(g_main_context_default())) {
      send_reply(message.get(), result);
      return;
    }
    struct Task {
      Ref<WebKitUserMessage> message;
      CommandResult result;
    };
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* task = static_cast<Task*>(data);
          send_reply(task->message.get(), task->result);
          return G_SOURCE_REMOVE;
        },
        new Task{message, std::move(result)}, delete_as<Task>);
  });
}

struct Channel {
  std::shared_ptr<const ChannelHost> host;
  std::string label;
};

// The window's top-level document as this process knows it: the address it
// is loading and the one it shows. A frame's call counts for no more than
// the page around it.
std::vector<std::optional<std::string>> top_documents(const ShellWindow& entry) {
  std::vector<std::optional<std::string>> tops;
  const char* active = webkit_web_view_get_uri(entry.webview);
  tops.push_back(caller_url(active ? active : ""));
  if (entry.shown_uri != (active ? active : "")) tops.push_back(caller_url(entry.shown_uri));
  return tops;
}

// Every descriptor a message carries, taken over so that each is closed on
// every path.
std::vector<UniqueFd> take_fds(WebKitUserMessage* message) {
  std::vector<UniqueFd> fds;
  GUnixFDList* list = webkit_user_message_get_fd_list(message);
  if (!list) return fds;
  gint count = 0;
  GMemory<gint> stolen(g_unix_fd_list_steal_fds(list, &count));
  fds.reserve(static_cast<std::size_t>(count));
  for (gint i = 0; i < count; ++i) fds.emplace_back(stolen.get()[i]);
  return fds;
}

// Maps the long parts in place of their empty entries. Fails unless the
// indices fit the descriptors and parts (sealed::indices_fit) and each
// descriptor is a sealed memfd.
bool map_sealed_parts(GVariant* indices, std::vector<UniqueFd>& fds, std::vector<std::string_view>& views,
                      std::vector<sealed::SealedBytes>& mapped) {
  gsize count = 0;
  const auto* index = static_cast<const guint32*>(g_variant_get_fixed_array(indices, &count, sizeof(guint32)));
  if (!sealed::indices_fit({index, count}, fds.size(), views)) return false;
  mapped.reserve(count);
  for (gsize i = 0; i < count; ++i) {
    auto part = sealed::SealedBytes::map(std::move(fds[i]));
    if (!part) return false;
    views[index[i]] = part->bytes();
    mapped.push_back(std::move(*part));
  }
  return true;
}

// Unmapping long parts frees their pages, some 20 ms per 100 MiB: done on a
// thread of its own, so that the next call waits for none of it.
void release_parts(std::vector<sealed::SealedBytes> mapped) {
  static constexpr std::size_t kAside = std::size_t{8} << 20;
  std::size_t total = 0;
  for (const auto& part : mapped) total += part.bytes().size();
  if (total < kAside) return;
  try {
    std::thread([held = std::move(mapped)]() mutable { held.clear(); }).detach();
  } catch (const std::system_error&) {
    // No thread: they go here.
  }
}

void handle_call(ShellWindow* entry, const ChannelHost& host, WebKitUserMessage* message) {
  Responder responder = reply_through(message);
  static const GVariantType* const kType = g_variant_type_new(wire::kCallType);
  static const GVariantType* const kSealedType = g_variant_type_new(wire::kCallSealedType);
  std::vector<UniqueFd> fds = take_fds(message);
  GVariant* parameters = webkit_user_message_get_parameters(message);
  const bool plain = parameters && g_variant_is_of_type(parameters, kType);
  const bool sealed_parts = parameters && !plain && g_variant_is_of_type(parameters, kSealedType);
  if (!entry || !(plain || sealed_parts) || (plain && !fds.empty())) {
    responder.respond(std::unexpected(std::string("malformed call")));
    return;
  }
  // Field by field: reading them through a format string costs more than
  // the rest of the call's reading.
  auto field = [parameters](gsize index) { return Ref<GVariant>::adopt(g_variant_get_child_value(parameters, index)); };
  auto address_value = field(0);
  auto origin_value = field(1);
  auto main_frame_value = field(2);
  auto head = field(3);
  const char* address = g_variant_get_string(address_value.get(), nullptr);
  const char* origin = g_variant_get_string(origin_value.get(), nullptr);
  const bool main_frame = g_variant_get_boolean(main_frame_value.get());
  Caller caller{entry->label, entry->label, caller_url(address)};
  caller.opaque_origin = std::string_view(origin) == "null";
  // The web process names the main frame; it is the top document only when
  // it is also where this process knows the window to be.
  const char* active = webkit_web_view_get_uri(entry->webview);
  caller.top_document = main_frame && g_strcmp0(active, address) == 0;
  caller.top_documents = top_documents(*entry);

  // The access check runs on the head alone, before any part is touched: a
  // refused call's parts are never mapped, copied or read, and its
  // descriptors are closed unread when `fds` goes.
  std::vector<Ref<GVariant>> held;
  std::vector<sealed::SealedBytes> mapped;
  auto call = wire::read_admitted_call(
      bytes_of(head.get()), [&](const std::string& command) { return host.refusal(command, caller); },
      [&](std::vector<std::string_view>& views) {
        auto parts = field(4);
        held.resize(g_variant_n_children(parts.get()));
        views.reserve(held.size());
        for (std::size_t i = 0; i < held.size(); ++i) {
          held[i] = Ref<GVariant>::adopt(g_variant_get_child_value(parts.get(), i));
          views.push_back(bytes_of(held[i].get()));
        }
        auto indices = sealed_parts ? field(5) : Ref<GVariant>();
        return !indices || map_sealed_parts(indices.get(), fds, views, mapped);
      });
  release_parts(std::move(mapped));
  if (!call) {
    responder.respond(std::unexpected(call.error()));
    return;
  }

  Invoke invoke;
  invoke.command = std::move(call->command);
  invoke.payload = std::move(call->payload);
  invoke.malformed_payload = call->malformed_payload;
  invoke.nearest_floats = std::move(call->nearest_floats);
  invoke.caller = std::move(caller);
  invoke.responder = std::move(responder);
  host.dispatch(*entry, std::move(invoke));
}

gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  auto* channel = static_cast<Channel*>(data);
  const char* name = webkit_user_message_get_name(message);
  ShellWindow* entry = channel->host->find(channel->label);
  if (g_strcmp0(name, wire::kHelloMessage) == 0) {
    if (entry) entry->channel_ready = true;
    return TRUE;
  }
  if (g_strcmp0(name, wire::kCallMessage) != 0) return FALSE;
  handle_call(entry, *channel->host, message);
  return TRUE;
}

void on_load_finished(WebKitWebView* webview, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto* channel = static_cast<Channel*>(data);
  ShellWindow* entry = channel->host->find(channel->label);
  if (!entry || entry->channel_ready || entry->channel_reported) return;
  // The page loaded, yet no web process said hello: the page object is
  // missing, and pages see no window.__VEMLO_SHELL__ (they never wait).
  entry->channel_reported = true;
  const char* uri = webkit_web_view_get_uri(webview);
  std::fprintf(stderr, "vemlo: the shell's web extension did not start for %s; page calls are unavailable\n",
               uri ? uri : "the page");
}

}  // namespace

WebKitUserScript* document_start_script(const std::string& source, bool top_frame_only) {
  auto frames = top_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES;
  return webkit_user_script_new(source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
}

Result<std::string> find_web_extension(const std::string& directory) {
  auto unusable = [](const std::string& why) { return fail("no usable web-process module: " + why); };
  auto dir = directory.empty() ? program_files::beside_program(build::kWebExtensionsFromProgram)
                               : program_files::trusted_directory(directory, geteuid());
  if (!dir) return unusable(dir.error().message);
  const std::string module = *dir + "/" + kWebExtensionModule;
  if (auto file = program_files::trusted_file(module, geteuid()); !file) return unusable(file.error().message);
  // The web processes load it the same way; a module that doesn't load here
  // would leave every page without its page object.
  void* handle = dlopen(module.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    std::string text = why ? why : "it does not load";
    return unusable(text.starts_with(module) ? text : module + ": " + text);
  }
  const bool has_entry = dlsym(handle, kWebExtensionEntry) != nullptr;
  dlclose(handle);
  if (!has_entry) return unusable(module + " has no " + kWebExtensionEntry);
  return *dir;
}

void prepare_channel(WebKitWebContext* context, const std::string& directory, bool global_script_object) {
  if (!global_script_object) return;
  // One value of each type, never freed: see wire::kPerCallTypes.
  static const bool kept = [] {
    for (const char* type : wire::kPerCallTypes) {
      g_variant_ref_sink(g_variant_new_from_data(G_VARIANT_TYPE(type), nullptr, 0, FALSE, nullptr, nullptr));
    }
    return true;
  }();
  (void)kept;
  webkit_web_context_set_web_extensions_directory(context, directory.c_str());
  static const std::string invoke(reinterpret_cast<const char*>(embedded::shell_invoke_js),
                                  embedded::shell_invoke_js_size);
  webkit_web_context_set_web_extensions_initialization_user_data(context, g_variant_new("(s)", invoke.c_str()));
}

void install_channel(ShellWindow& entry, std::shared_ptr<const ChannelHost> host) {
  connect_owned(entry.webview, "user-message-received", G_CALLBACK(on_user_message),
                std::make_unique<Channel>(Channel{host, entry.label}));
  connect_owned(entry.webview, "load-changed", G_CALLBACK(on_load_finished),
                std::make_unique<Channel>(Channel{std::move(host), entry.label}));
}

void send_event(ShellWindow& entry, const Json& message) {
  auto bytes = bytes_owning(to_json_text(message));
  // No reply is asked for: a page that is gone or busy navigating just
  // misses the event.
  webkit_web_view_send_message_to_page(
      entry.webview,
      webkit_user_message_new(wire::kEventMessage,
                              g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes.get(), TRUE)),
      nullptr, nullptr, nullptr);
}

}  // namespace vemlo::shell
