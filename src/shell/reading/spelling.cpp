#include "shell/reading/spelling.hpp"

#include <enchant.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace vemlo::shell::reading {
namespace {

// Set on a context once spell checking was turned on there.
constexpr const char* kEnabledKey = "vemlo-spelling-enabled";

bool enabled_before(WebKitWebContext* context) { return g_object_get_data(G_OBJECT(context), kEnabledKey) != nullptr; }

// The engine hands the focused field's hints to the input method as the field
// takes the focus; a field that asks for spell checking has the spell-check
// hint, one with spellcheck="false" hasn't.
void on_input_hints(GObject* input, GParamSpec*, gpointer data) {
  auto* context = static_cast<WebKitWebContext*>(data);
  if (!enabled_before(context)) {
    const WebKitInputHints hints = webkit_input_method_context_get_input_hints(WEBKIT_INPUT_METHOD_CONTEXT(input));
    if ((hints & WEBKIT_INPUT_HINT_SPELLCHECK) == 0) return;
    enable_spell_checking(context);
  }
  g_signal_handlers_disconnect_by_func(input, reinterpret_cast<gpointer>(on_input_hints), data);
}

}  // namespace

void enable_spell_checking(WebKitWebContext* context) {
  g_object_set_data(G_OBJECT(context), kEnabledKey, GINT_TO_POINTER(1));
  std::vector<std::string_view> names;
  for (const char* const* name = g_get_language_names(); *name; ++name) names.emplace_back(*name);

  // The engine checks through enchant, so enchant is asked what it has.
  struct BrokerFree {
    void operator()(EnchantBroker* broker) const { enchant_broker_free(broker); }
  };
  std::unique_ptr<EnchantBroker, BrokerFree> broker(enchant_broker_init());
  if (!broker) return;
  auto languages = installed_spelling_languages(
      names, [&](const std::string& tag) { return enchant_broker_dict_exists(broker.get(), tag.c_str()) != 0; });
  if (languages.empty()) return;

  std::vector<const char*> list;
  list.reserve(languages.size() + 1);
  for (const std::string& tag : languages) list.push_back(tag.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(context, list.data());
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
}

void enable_spell_checking_on_first_edit(WebKitWebContext* context, WebKitWebView* webview) {
  if (enabled_before(context)) return;
  WebKitInputMethodContext* input = webkit_web_view_get_input_method_context(webview);
  if (!input) {
    enable_spell_checking(context);
    return;
  }
  // Disconnected with the context, should the view outlive it.
  g_signal_connect_object(input, "notify::input-hints", G_CALLBACK(on_input_hints), context, GConnectFlags{});
}

}  // namespace vemlo::shell::reading
