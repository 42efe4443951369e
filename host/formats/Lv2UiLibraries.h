#pragma once

/** Keeps every LV2 UI library loaded in the process loaded for good.

    The framework's LV2 hosting loads a plug-in's UI library as it creates the plug-in and unloads
    it when the plug-in goes. A UI built on GLib (through pango and cairo, as x42's are) leaves the
    names of the types it registered in GLib's tables, which outlive the library; the next editor of
    such a plug-in in the process then crashes inside GLib. LV2 hosts keep UI libraries loaded for
    that reason, so the host calls this once it has made an LV2 plug-in's own editor: the libraries
    that export the LV2 UI entry point are made resident. Only where the system's loader can (Linux
    and the BSDs); elsewhere it does nothing.
*/
void keepLv2UiLibrariesLoaded();
