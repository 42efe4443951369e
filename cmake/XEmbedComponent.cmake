# The framework's juce_gui_extra module with Tarsoma's change to its X11 embedding
# (juce_linux_XEmbedComponent.patch beside this file, which says what it mends).
#
# The framework stays Debian's: at configure time the module is copied into
# <build>/patched-juce/juce_gui_extra, its juce_linux_XEmbedComponent.cpp with its line ends made
# LF and the patch applied; the installed files are never touched. Configuring runs again when
# the installed file or the patch changes, and fails, saying so, when the patch no longer applies.
# The copy is rewritten only when it differs, so configuring again does not recompile it.
#
# tarsoma_use_patched_xembed(<target>) has a target that links juce::juce_gui_extra compile the
# patched module instead of the framework's; the others keep the framework's own.

include_guard(GLOBAL)

include("${CMAKE_CURRENT_LIST_DIR}/FrameworkPatch.cmake")

get_target_property(tarsoma_juce_modules juce::juce_gui_extra INTERFACE_JUCE_MODULE_PATH)
set(tarsoma_stock_gui_extra "${tarsoma_juce_modules}/juce_gui_extra")
set(tarsoma_stock_gui_extra_unit "${tarsoma_stock_gui_extra}/juce_gui_extra.cpp")
set(tarsoma_stock_xembed "${tarsoma_stock_gui_extra}/native/juce_linux_XEmbedComponent.cpp")
set(tarsoma_xembed_patch "${CMAKE_CURRENT_LIST_DIR}/juce_linux_XEmbedComponent.patch")
set(tarsoma_patched_gui_extra "${CMAKE_BINARY_DIR}/patched-juce/juce_gui_extra")
set(tarsoma_patched_gui_extra_unit "${tarsoma_patched_gui_extra}/juce_gui_extra.cpp")

set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${tarsoma_stock_xembed}" "${tarsoma_xembed_patch}")

set(tarsoma_xembed_work "${CMAKE_BINARY_DIR}/patched-juce/xembed-work")
velunda_patch_framework_file("${tarsoma_stock_xembed}" "${tarsoma_xembed_patch}" "${tarsoma_xembed_work}"
    "Tarsoma's change to the framework's X11 embedding no longer applies to ${tarsoma_stock_xembed}: "
    "the installed JUCE has changed. Make the change of ${tarsoma_xembed_patch} again against the "
    "new file (or drop it if the new framework mends the defect it names).")

# The module's own unit includes its sources by relative paths: the whole module is copied, the
# patched file apart.
file(COPY "${tarsoma_stock_gui_extra}/" DESTINATION "${tarsoma_patched_gui_extra}"
    PATTERN "juce_linux_XEmbedComponent.cpp" EXCLUDE)
file(COPY_FILE "${tarsoma_xembed_work}/juce_linux_XEmbedComponent.cpp"
    "${tarsoma_patched_gui_extra}/native/juce_linux_XEmbedComponent.cpp" ONLY_IF_DIFFERENT)

get_target_property(tarsoma_gui_extra_target juce::juce_gui_extra ALIASED_TARGET)
if(NOT tarsoma_gui_extra_target)
    set(tarsoma_gui_extra_target juce::juce_gui_extra)
endif()

get_target_property(tarsoma_gui_extra_sources ${tarsoma_gui_extra_target} INTERFACE_SOURCES)
list(FIND tarsoma_gui_extra_sources "${tarsoma_stock_gui_extra_unit}" tarsoma_unit_index)

if(tarsoma_unit_index EQUAL -1)
    message(FATAL_ERROR "The framework's juce_gui_extra target no longer compiles ${tarsoma_stock_gui_extra_unit}: "
        "cmake/XEmbedComponent.cmake must follow the installed JUCE.")
endif()

list(REMOVE_AT tarsoma_gui_extra_sources ${tarsoma_unit_index})
list(INSERT tarsoma_gui_extra_sources ${tarsoma_unit_index}
    "$<IF:$<BOOL:$<TARGET_PROPERTY:TARSOMA_PATCHED_XEMBED>>,${tarsoma_patched_gui_extra_unit},${tarsoma_stock_gui_extra_unit}>")
set_property(TARGET ${tarsoma_gui_extra_target} PROPERTY INTERFACE_SOURCES "${tarsoma_gui_extra_sources}")

function(tarsoma_use_patched_xembed target)
    set_target_properties(${target} PROPERTIES TARSOMA_PATCHED_XEMBED ON)
endfunction()
