#include "render_env.hpp"

namespace qb {

namespace {
constexpr const char* kVariable = "WEBKIT_DISABLE_COMPOSITING_MODE";
bool set_by_shell = false;  // written once in main() before any thread starts
}  // namespace

void prefer_software_compositing() {
  if (g_getenv(kVariable) != nullptr) return;
  set_by_shell = g_setenv(kVariable, "1", FALSE);
}

void clean_launch_environment(GAppLaunchContext* context) {
  if (set_by_shell && context != nullptr) g_app_launch_context_unsetenv(context, kVariable);
}

}  // namespace qb
