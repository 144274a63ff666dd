// Resolves the access rules in permissions/ into the tables the program carries.
//
//   acl-gen OUTPUT.cpp PERMISSIONS_DIR [--set NAME=VALUE]...
//
// Every *.json under PERMISSIONS_DIR is a permission file, except those under
// capabilities/, which are capabilities. Each granted command gets one rule per
// execution context of the capability (local first, then each remote address
// in order) with the capability's window and web view globs. The output
// defines vemlo::program_access_rules(), which compiles the address patterns
// when the program starts. Every text reaches C++ as hex escapes.
#include <algorithm>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
template <class T>
using Expected = std::expected<T, std::string>;

namespace {

struct Permission {
  std::vector<std::string> allow, deny;
  std::string file;
};

struct Capability {
  std::string identifier;
  std::vector<std::string> windows, webviews;
  bool local = false;
  std::vector<std::string> remote;
  std::vector<std::string> permissions;
  std::string file;
};

struct Rule {
  std::optional<std::string> remote;
  std::vector<std::string> windows, webviews;
  bool operator==(const Rule&) const = default;
};

using Table = std::map<std::string, std::vector<Rule>>;

struct Data {
  std::map<std::string, Permission> permissions;
  std::map<std::string, std::vector<std::string>> sets;
  std::vector<Capability> capabilities;
};

std::unexpected<std::string> fail(const std::string& where, const std::string& what) {
  return std::unexpected(where + ": " + what);
}

Expected<Json> read_json(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(path.string(), "cannot be read");
  Json json = Json::parse(in, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return fail(path.string(), "not valid JSON");
  return json;
}

Expected<void> only_keys(const Json& object, std::initializer_list<std::string_view> keys, const std::string& where) {
  if (!object.is_object()) return fail(where, "expected an object");
  for (const auto& [key, value] : object.items()) {
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) return fail(where, "unknown key \"" + key + "\"");
  }
  return {};
}

Expected<std::vector<std::string>> string_list(const Json& object, const std::string& key, const std::string& where) {
  std::vector<std::string> out;
  if (!object.contains(key)) return out;
  const Json& list = object.at(key);
  if (!list.is_array()) return fail(where, "\"" + key + "\" must be a list of strings");
  for (const auto& item : list) {
    if (!item.is_string() || item.get_ref<const std::string&>().empty()) {
      return fail(where, "\"" + key + "\" must hold non-empty strings");
    }
    out.push_back(item.get<std::string>());
  }
  return out;
}

Expected<std::string> identifier(const Json& object, const std::string& where) {
  if (!object.contains("identifier") || !object.at("identifier").is_string() ||
      object.at("identifier").get_ref<const std::string&>().empty()) {
    return fail(where, "needs a non-empty \"identifier\"");
  }
  return object.at("identifier").get<std::string>();
}

// "allow-x-y" must allow exactly the command whose name (after "|") is x_y,
// "deny-x-y" deny it: the identifier is derived from the name.
Expected<void> check_derived_name(const std::string& id, const Permission& p, const std::string& where) {
  const auto local = id.substr(id.rfind(':') == std::string::npos ? 0 : id.rfind(':') + 1);
  for (std::string_view kind : {"allow-", "deny-"}) {
    if (!local.starts_with(kind)) continue;
    const auto& granted = kind == "allow-" ? p.allow : p.deny;
    const auto& other = kind == "allow-" ? p.deny : p.allow;
    if (granted.size() != 1 || !other.empty()) return fail(where, id + " must name exactly one command");
    std::string derived =
        granted.front().substr(granted.front().rfind('|') == std::string::npos ? 0 : granted.front().rfind('|') + 1);
    std::replace(derived.begin(), derived.end(), '_', '-');
    if (local.substr(kind.size()) != derived) return fail(where, id + " does not match its command " + granted.front());
  }
  return {};
}

Expected<void> read_permission_file(const fs::path& path, Data& data) {
  auto json = read_json(path);
  if (!json) return std::unexpected(json.error());
  const std::string file = path.string();
  if (auto ok = only_keys(*json, {"permissions", "sets"}, file); !ok) return ok;
  const auto taken = [&data](const std::string& id) { return data.permissions.contains(id) || data.sets.contains(id); };
  for (const char* key : {"permissions", "sets"}) {
    if (json->contains(key) && !json->at(key).is_array())
      return fail(file, std::string("\"") + key + "\" must be a list");
  }
  if (json->contains("permissions")) {
    for (const auto& entry : json->at("permissions")) {
      if (auto ok = only_keys(entry, {"identifier", "description", "allow", "deny"}, file); !ok) return ok;
      auto id = identifier(entry, file);
      if (!id) return std::unexpected(id.error());
      if (taken(*id)) return fail(file, "duplicate identifier " + *id);
      Permission permission;
      permission.file = file;
      auto allow = string_list(entry, "allow", file + " " + *id);
      if (!allow) return std::unexpected(allow.error());
      auto deny = string_list(entry, "deny", file + " " + *id);
      if (!deny) return std::unexpected(deny.error());
      permission.allow = std::move(*allow);
      permission.deny = std::move(*deny);
      if (permission.allow.empty() && permission.deny.empty()) return fail(file, *id + " names no command");
      if (auto ok = check_derived_name(*id, permission, file); !ok) return ok;
      data.permissions.emplace(*id, std::move(permission));
    }
  }
  if (json->contains("sets")) {
    for (const auto& entry : json->at("sets")) {
      if (auto ok = only_keys(entry, {"identifier", "description", "permissions"}, file); !ok) return ok;
      auto id = identifier(entry, file);
      if (!id) return std::unexpected(id.error());
      if (taken(*id)) return fail(file, "duplicate identifier " + *id);
      auto members = string_list(entry, "permissions", file + " " + *id);
      if (!members) return std::unexpected(members.error());
      if (members->empty()) return fail(file, *id + " is an empty set");
      data.sets.emplace(*id, std::move(*members));
    }
  }
  return {};
}

// Values go into address patterns, so only host-name characters are allowed:
// a value can't add a path, a port or a wildcard.
Expected<std::string> substitute(const std::string& text, const std::map<std::string, std::string>& vars,
                                 const std::string& where) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text.compare(i, 2, "${") != 0) {
      out += text[i++];
      continue;
    }
    const auto close = text.find('}', i);
    if (close == std::string::npos) return fail(where, "unclosed ${ in " + text);
    const auto name = text.substr(i + 2, close - i - 2);
    const auto it = vars.find(name);
    if (it == vars.end()) return fail(where, "no value for ${" + name + "}");
    out += it->second;
    i = close + 1;
  }
  return out;
}

Expected<void> read_capability_file(const fs::path& path, const std::map<std::string, std::string>& vars, Data& data) {
  auto json = read_json(path);
  if (!json) return std::unexpected(json.error());
  const std::string file = path.string();
  if (auto ok = only_keys(*json, {"identifier", "description", "windows", "webviews", "local", "remote", "permissions"},
                          file);
      !ok) {
    return ok;
  }
  Capability capability;
  capability.file = file;
  auto id = identifier(*json, file);
  if (!id) return std::unexpected(id.error());
  capability.identifier = *id;
  for (auto [key, target] : {std::pair{"windows", &capability.windows}, std::pair{"webviews", &capability.webviews},
                             std::pair{"permissions", &capability.permissions}}) {
    auto list = string_list(*json, key, file);
    if (!list) return std::unexpected(list.error());
    *target = std::move(*list);
  }
  if (capability.windows.empty() && capability.webviews.empty()) return fail(file, "names no window or web view");
  if (json->contains("local")) {
    if (!json->at("local").is_boolean()) return fail(file, "\"local\" must be true or false");
    capability.local = json->at("local").get<bool>();
  }
  if (json->contains("remote")) {
    const Json& remote = json->at("remote");
    if (auto ok = only_keys(remote, {"urls"}, file + " remote"); !ok) return ok;
    auto urls = string_list(remote, "urls", file + " remote");
    if (!urls) return std::unexpected(urls.error());
    for (const auto& url : *urls) {
      auto text = substitute(url, vars, file);
      if (!text) return std::unexpected(text.error());
      capability.remote.push_back(std::move(*text));
    }
  }
  if (!capability.local && capability.remote.empty()) return fail(file, "admits neither local nor remote pages");
  data.capabilities.push_back(std::move(capability));
  return {};
}

// The permissions a set stands for, depth first, each once.
Expected<void> expand(const Data& data, const std::string& id, std::vector<std::string>& out,
                      std::vector<std::string>& path) {
  if (data.permissions.contains(id)) {
    if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
    return {};
  }
  const auto set = data.sets.find(id);
  if (set == data.sets.end()) return std::unexpected("unknown permission or set " + id);
  if (std::find(path.begin(), path.end(), id) != path.end()) return std::unexpected("set " + id + " contains itself");
  path.push_back(id);
  for (const auto& member : set->second) {
    if (auto ok = expand(data, member, out, path); !ok) return ok;
  }
  path.pop_back();
  return {};
}

Expected<std::pair<Table, Table>> resolve(const Data& data) {
  Table allowed, denied;
  for (const auto& capability : data.capabilities) {
    std::vector<std::string> granted, path;
    for (const auto& id : capability.permissions) {
      if (auto ok = expand(data, id, granted, path); !ok) return fail(capability.file, ok.error());
    }
    std::vector<Rule> rules;
    if (capability.local) rules.push_back({std::nullopt, capability.windows, capability.webviews});
    for (const auto& url : capability.remote) rules.push_back({url, capability.windows, capability.webviews});
    std::set<std::string> seen_allow, seen_deny;  // one set of rules per command and capability
    for (const auto& id : granted) {
      const auto& permission = data.permissions.at(id);
      for (const auto& command : permission.allow) {
        if (seen_allow.insert(command).second)
          allowed[command].insert(allowed[command].end(), rules.begin(), rules.end());
      }
      for (const auto& command : permission.deny) {
        if (seen_deny.insert(command).second) denied[command].insert(denied[command].end(), rules.begin(), rules.end());
      }
    }
  }
  return std::pair{std::move(allowed), std::move(denied)};
}

// ---- output --------------------------------------------------------------------

std::string literal(const std::string& text) {
  static const char* digits = "0123456789abcdef";
  std::string out = "\"";
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    out += "\\x";
    out += digits[c >> 4];
    out += digits[c & 0xF];
  }
  return out + "\"sv";
}

class Emitter {
 public:
  std::size_t text(const std::string& value) {
    auto [it, inserted] = index_.emplace(value, texts_.size());
    if (inserted) texts_.push_back(value);
    return it->second;
  }
  // A run of kLists holding the values' indices; equal lists share one run.
  std::size_t list(const std::vector<std::string>& values) {
    std::vector<std::size_t> indices;
    for (const auto& value : values) indices.push_back(text(value));
    auto [it, inserted] = list_index_.emplace(indices, lists_.size());
    if (inserted) lists_.insert(lists_.end(), indices.begin(), indices.end());
    return it->second;
  }
  std::string rows(const Table& table) {
    std::ostringstream out;
    std::size_t count = 0;
    for (const auto& [command, rules] : table) {
      for (const auto& rule : rules) {
        const auto c = text(command);
        const long remote = rule.remote ? static_cast<long>(text(*rule.remote)) : -1L;
        const auto w = list(rule.windows);
        const auto v = list(rule.webviews);
        out << "    {" << c << ", " << remote << ", " << w << ", " << rule.windows.size() << ", " << v << ", "
            << rule.webviews.size() << "},\n";
        ++count;
      }
    }
    counts_.push_back(count);
    return out.str();
  }
  std::string source(const Table& allowed, const Table& denied) {
    const auto allowed_rows = rows(allowed);
    const auto denied_rows = rows(denied);
    std::ostringstream out;
    out << "// Generated by tools/acl-gen.cpp from permissions/; do not edit.\n"
           "#include <array>\n#include <cstdint>\n#include <span>\n#include <string>\n#include <string_view>\n#include "
           "<vector>\n\n"
           "#include \"program/access_rules.hpp\"\n\n"
           "namespace {\nusing namespace std::string_view_literals;\n\n"
           "constexpr std::string_view kText[] = {\n";
    for (const auto& value : texts_) out << "    " << literal(value) << ",\n";
    out << "};\n\n";
    out << "constexpr std::array<std::uint32_t, " << lists_.size() << "> kLists{{";
    for (std::size_t i = 0; i < lists_.size(); ++i) out << (i ? ", " : "") << lists_[i];
    out << "}};\n\n"
           "struct Row {\n"
           "  std::uint32_t command;\n"
           "  std::int32_t remote;  // index into kText, -1 for local pages\n"
           "  std::uint32_t windows, window_count, webviews, webview_count;  // ranges of kLists\n"
           "};\n\n";
    out << "constexpr std::array<Row, " << counts_[0] << "> kAllowed{{\n" << allowed_rows << "}};\n\n";
    out << "constexpr std::array<Row, " << counts_[1] << "> kDenied{{\n" << denied_rows << "}};\n\n";
    out << R"cpp(std::vector<std::string> labels(std::uint32_t first, std::uint32_t count) {
                   std::vector<std::string> out;
                   for (std::uint32_t i = first; i < first + count; ++i) out.emplace_back(kText[kLists[i]]);
                   return out;
                 }

                 vemlo::shell::RuleSourceTable expand(std::span<const Row> rows) {
                   vemlo::shell::RuleSourceTable table;
                   for (const Row& row : rows) {
                     const std::string_view command = kText[row.command];
                     if (table.empty() || table.back().first != command)
                       table.emplace_back(std::string(command), std::vector<vemlo::shell::RuleSource>{});
                     vemlo::shell::RuleSource rule;
                     if (row.remote >= 0) rule.remote = std::string(kText[static_cast<std::size_t>(row.remote)]);
                     rule.windows = labels(row.windows, row.window_count);
                     rule.webviews = labels(row.webviews, row.webview_count);
                     table.back().second.push_back(std::move(rule));
                   }
                   return table;
                 }

                 }  // namespace

                 vemlo::shell::Result<vemlo::shell::AccessRules> vemlo::program_access_rules() {
                   return vemlo::shell::AccessRules::compile(expand(kAllowed), expand(kDenied));
                 }
    )cpp";
    return out.str();
  }

 private:
  std::vector<std::string> texts_;
  std::map<std::string, std::size_t> index_;
  std::vector<std::size_t> lists_;
  std::map<std::vector<std::size_t>, std::size_t> list_index_;
  std::vector<std::size_t> counts_;
};

Expected<void> run(int argc, char** argv) {
  if (argc < 3) return std::unexpected("usage: acl-gen OUTPUT.cpp PERMISSIONS_DIR [--set NAME=VALUE]...");
  const fs::path output = argv[1];
  const fs::path dir = argv[2];
  std::map<std::string, std::string> vars;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg != "--set" || i + 1 >= argc) return std::unexpected("unexpected argument " + arg);
    const std::string setting = argv[++i];
    const auto eq = setting.find('=');
    if (eq == std::string::npos || eq == 0) return std::unexpected("--set needs NAME=VALUE, got " + setting);
    const auto value = setting.substr(eq + 1);
    const bool host_name = !value.empty() && std::all_of(value.begin(), value.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    });
    if (!host_name) return std::unexpected("value of " + setting.substr(0, eq) + " must be a lower-case host name");
    vars[setting.substr(0, eq)] = value;
  }

  std::error_code ec;
  std::vector<fs::path> permission_files, capability_files;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file() || it->path().extension() != ".json") continue;
    const auto relative = fs::relative(it->path(), dir);
    (*relative.begin() == "capabilities" ? capability_files : permission_files).push_back(it->path());
  }
  if (ec) return std::unexpected(dir.string() + ": " + ec.message());
  std::sort(permission_files.begin(), permission_files.end());
  std::sort(capability_files.begin(), capability_files.end());

  Data data;
  for (const auto& file : permission_files) {
    if (auto ok = read_permission_file(file, data); !ok) return ok;
  }
  for (const auto& file : capability_files) {
    if (auto ok = read_capability_file(file, vars, data); !ok) return ok;
  }
  for (const auto& [id, members] : data.sets) {
    std::vector<std::string> out, path;
    if (auto ok = expand(data, id, out, path); !ok) return ok;
  }
  auto tables = resolve(data);
  if (!tables) return std::unexpected(tables.error());

  const auto text = Emitter{}.source(tables->first, tables->second);
  const auto temporary = fs::path(output.string() + ".tmp");
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) return std::unexpected(temporary.string() + ": cannot be written");
  }
  fs::rename(temporary, output, ec);
  if (ec) return std::unexpected(output.string() + ": " + ec.message());
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (auto ok = run(argc, argv); !ok) {
      std::fprintf(stderr, "acl-gen: %s\n", ok.error().c_str());
      return 1;
    }
  } catch (const std::exception& e) {
    // Only nlohmann's accessors on unexpected shapes can get here.
    std::fprintf(stderr, "acl-gen: %s\n", e.what());
    return 1;
  }
  return 0;
}
