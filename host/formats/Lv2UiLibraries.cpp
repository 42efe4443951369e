#include "Lv2UiLibraries.h"

#include <juce_core/juce_core.h>

#if JUCE_LINUX || JUCE_BSD
#include <dlfcn.h>
#include <link.h>

#include <string>
#include <vector>
#endif

void keepLv2UiLibrariesLoaded()
{
#if JUCE_LINUX || JUCE_BSD
    // The loader's list is read first: loading from inside its walk through the list would wait
    // for the lock the walk holds.
    std::vector<std::string> paths;
    dl_iterate_phdr (
        [] (dl_phdr_info* info, size_t, void* found) {
            if (info->dlpi_name != nullptr && info->dlpi_name[0] != 0)
                static_cast<std::vector<std::string>*> (found)->emplace_back (info->dlpi_name);

            return 0;
        },
        &paths);

    for (const auto& path : paths)
    {
        auto* library = dlopen (path.c_str(), RTLD_NOW | RTLD_NOLOAD);

        if (library == nullptr)
            continue;

        // Opened again as resident, the library stays when every handle to it is closed.
        if (dlsym (library, "lv2ui_descriptor") != nullptr)
            if (auto* resident = dlopen (path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE))
                dlclose (resident);

        dlclose (library);
    }
#endif
}
