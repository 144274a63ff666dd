#include "shell/reading/spelling.hpp"

#include <enchant.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace vemlo::shell::reading {

void enable_spell_checking(WebKitWebContext* context) {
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

}  // namespace vemlo::shell::reading
