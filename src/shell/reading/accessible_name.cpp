#include "shell/reading/accessible_name.hpp"

#include <atk/atk.h>
#include <glib.h>

namespace vemlo::shell::reading {
namespace {

const gchar* application_name(AtkObject*) { return g_get_application_name(); }

}  // namespace

void name_accessible_application() {
  if (!g_get_application_name()) return;
  AtkObject* root = atk_get_root();
  if (!root) return;
  // Only the application's root is of this class: its name is the one read.
  ATK_OBJECT_GET_CLASS(root)->get_name = application_name;
}

}  // namespace vemlo::shell::reading
