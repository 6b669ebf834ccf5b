#pragma once
// Rendering choices made before the toolkit starts.
//
// Without a GPU, WebKit's accelerated compositing runs on software GL: it paints the first frame
// later and keeps about 100 MiB more in the web process (see bench/). The shell therefore turns
// it off unless the user's environment already decides. Programs the shell launches (the
// browser, a file manager) must not inherit that choice.

#include <gio/gio.h>

namespace qb {

// Call once at process start, before GTK is initialised.
void prefer_software_compositing();

// Removes what prefer_software_compositing() added from the environment of launched programs.
void clean_launch_environment(GAppLaunchContext* context);

}  // namespace qb
