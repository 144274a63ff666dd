#include "shell/data/website_data.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace vemlo::shell::data {
namespace {

std::string os_error(int errnum) {
  return std::string(std::strerror(errnum)) + " (os error " + std::to_string(errnum) + ")";
}

}  // namespace

std::string data_directory(const std::string& identifier) {
  const char* xdg = g_getenv("XDG_DATA_HOME");
  std::string base = (xdg && g_path_is_absolute(xdg)) ? std::string(xdg)
                                                      : std::string(g_get_home_dir()) + "/.local/share";
  return base + "/" + identifier;
}

Result<void> make_private_directory(const std::string& path) {
  GChars parent(g_path_get_dirname(path.c_str()));
  if (g_mkdir_with_parents(parent.get(), 0755) != 0) {
    return fail("cannot create " + std::string(parent.get()) + ": " + os_error(errno));
  }
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail("cannot create " + path + ": " + os_error(errno));
  }
  return {};
}

Result<Ref<WebKitWebContext>> open_web_context(const std::string& identifier) {
  std::string dir = data_directory(identifier);
  if (auto made = make_private_directory(dir); !made) return std::unexpected(made.error());

  auto data_manager = Ref<WebKitWebsiteDataManager>::adopt(WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
      WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", dir.c_str(), "base-cache-directory", dir.c_str(),
      nullptr)));
  auto context = Ref<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(data_manager.get()));

  std::string cookies = dir + "/cookies";
  webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context.get()), cookies.c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_TEXT);
  return context;
}

}  // namespace vemlo::shell::data
