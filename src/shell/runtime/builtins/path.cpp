// The path module: the user's directories and path arithmetic on text.
#include "shell/core/paths.hpp"
#include "shell/runtime/builtins/module.hpp"
#include "shell/support/gobject.hpp"

namespace vemlo::shell::builtins {
namespace {

using paths::join;
using paths::normalize;

// Turns a directory name into a path, without creating anything or checking that it exists. With
// the identifier "org.example.app" and the data directory "/home/u/.local/share", "appLog" gives
// "/home/u/.local/share/org.example.app/logs". An unknown name and a special directory that isn't
// configured both give nullopt.
std::optional<std::string> directory(Runtime& runtime, std::string_view name) {
  const std::string& id = runtime.manifest().identifier;
  auto special = [](GUserDirectory d) -> std::optional<std::string> {
    const char* dir = g_get_user_special_dir(d);
    // GLib returns null for a special directory the user has not set up, and a std::string must
    // not be built from null. The text belongs to GLib, so it is copied.
    return dir ? std::optional<std::string>(dir) : std::nullopt;
  };
  if (name == "home") return g_get_home_dir();
  if (name == "data" || name == "localData") return g_get_user_data_dir();
  if (name == "config") return g_get_user_config_dir();
  if (name == "cache") return g_get_user_cache_dir();
  if (name == "runtime") return g_get_user_runtime_dir();
  if (name == "temp") return g_get_tmp_dir();
  if (name == "appData" || name == "appLocalData") return std::string(g_get_user_data_dir()) + "/" + id;
  if (name == "appConfig") return std::string(g_get_user_config_dir()) + "/" + id;
  if (name == "appCache") return std::string(g_get_user_cache_dir()) + "/" + id;
  if (name == "appLog") return std::string(g_get_user_data_dir()) + "/" + id + "/logs";
  if (name == "desktop") return special(G_USER_DIRECTORY_DESKTOP);
  if (name == "document") return special(G_USER_DIRECTORY_DOCUMENTS);
  if (name == "download") return special(G_USER_DIRECTORY_DOWNLOAD);
  if (name == "audio") return special(G_USER_DIRECTORY_MUSIC);
  if (name == "picture") return special(G_USER_DIRECTORY_PICTURES);
  if (name == "video") return special(G_USER_DIRECTORY_VIDEOS);
  if (name == "public") return special(G_USER_DIRECTORY_PUBLIC_SHARE);
  if (name == "template") return special(G_USER_DIRECTORY_TEMPLATES);
  return std::nullopt;
}

}  // namespace

const Table& path_module() {
  using R = CommandResult;
  static const Table table{
      command("plugin:path|resolve_directory", Shell{}, Text{"directory"}, MaybeText{"path"},
              [](Runtime& runtime, const std::string& name, const std::optional<std::string>& path) -> R {
                auto dir = directory(runtime, name);
                // Also the answer for a known name such as "desktop" when the user has no such
                // directory configured.
                if (!dir) return std::unexpected("unknown directory: " + name);
                // MaybeText gives nothing for a path that isn't a string, so such a call gets the
                // bare directory and no error.
                if (path) return Json(join({*dir, *path}));
                return Json(*dir);
              }),
      command("plugin:path|resolve", Texts{"paths"},
              [](const std::vector<std::string>& parts) {
                // g_get_current_dir() allocates its result, which GChars owns and frees when the
                // body returns.
                GChars cwd(g_get_current_dir());
                std::string out = cwd.get();
                // An absolute part discards everything gathered before it. From "/a", the parts
                // "b", "/c" and "d" give "/a/b", then "/c", then "/c/d". Without parts the current
                // directory itself is the answer. Normalizing waits until the end, so that a ".."
                // in one part can act on the parts before it.
                for (const std::string& part : parts) out = part.starts_with('/') ? part : out + "/" + part;
                return Json(normalize(out));
              }),
      command("plugin:path|normalize", Text{"path"}, [](const std::string& path) { return Json(normalize(path)); }),
      command("plugin:path|join", Texts{"paths"},
              [](const std::vector<std::string>& parts) { return Json(join(parts)); }),
      command("plugin:path|dirname", Text{"path"},
              [](const std::string& path) { return Json(GChars(g_path_get_dirname(path.c_str())).get()); }),
      command("plugin:path|basename", Text{"path"}, MaybeText{"ext"},
              [](const std::string& path, const std::optional<std::string>& ext) {
                // The temporary GChars frees its text at the end of this statement, so the name
                // has to be copied into a string first.
                std::string base = GChars(g_path_get_basename(path.c_str())).get();
                // The ending is compared as plain text, dot included or not: "a.txt" becomes "a"
                // with ".txt" but "a." with "txt". One that doesn't match leaves the name whole.
                if (ext && base.ends_with(*ext)) base.resize(base.size() - ext->size());
                return Json(base);
              }),
      command("plugin:path|extname", Text{"path"},
              [](const std::string& path) -> R {
                // The search for the dot is limited to the last component, so the dot in
                // "/etc/conf.d/hosts" doesn't count.
                std::string base = GChars(g_path_get_basename(path.c_str())).get();
                auto dot = base.rfind('.');
                // A leading dot marks a hidden file and starts no extension, so ".bashrc" is
                // refused. Since the last dot is taken, "a.tar.gz" gives "gz", and "a." gives an
                // empty string.
                if (dot == std::string::npos || dot == 0) return std::unexpected(std::string("path has no extension"));
                return Json(base.substr(dot + 1));
              }),
      command("plugin:path|is_absolute", Text{"path"},
              [](const std::string& path) { return Json(g_path_is_absolute(path.c_str()) != 0); }),
  };
  return table;
}

}  // namespace vemlo::shell::builtins
