# The framework's VST3 wrapper with Velunda's change to it (juce_VST3_Wrapper.patch beside this
# file, which says what it mends).
#
# The framework stays Debian's: at configure time its juce_audio_plugin_client_VST3.cpp, the
# wrapper it includes (its line ends made LF) and the headers they include are copied into
# <build>/patched-juce/juce_audio_plugin_client, and the patch is applied to that copy; the
# installed files are never touched. Configuring runs again when the installed wrapper or the patch
# changes, and fails, saying so, when the patch no longer applies: the change must then be made
# again against the new file. The copy is rewritten only when it differs, so configuring again does
# not recompile it.
#
# velunda_use_patched_vst3_wrapper(<target>) has a VST3 target of juce_add_plugin (<name>_VST3)
# compile the patched wrapper instead of the framework's. Targets that do not ask for it, such as
# the host's test plug-ins, keep the framework's own.

include_guard(GLOBAL)

include("${CMAKE_CURRENT_LIST_DIR}/FrameworkPatch.cmake")

get_target_property(velunda_juce_modules juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
set(velunda_stock_client "${velunda_juce_modules}/juce_audio_plugin_client")
set(velunda_stock_unit "${velunda_stock_client}/juce_audio_plugin_client_VST3.cpp")
set(velunda_stock_wrapper "${velunda_stock_client}/VST3/juce_VST3_Wrapper.cpp")
set(velunda_wrapper_patch "${CMAKE_CURRENT_LIST_DIR}/juce_VST3_Wrapper.patch")
set(velunda_patched_client "${CMAKE_BINARY_DIR}/patched-juce/juce_audio_plugin_client")
set(velunda_patched_unit "${velunda_patched_client}/juce_audio_plugin_client_VST3.cpp")

set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${velunda_stock_wrapper}" "${velunda_stock_unit}" "${velunda_wrapper_patch}")

set(velunda_patch_work "${CMAKE_BINARY_DIR}/patched-juce/work")
velunda_patch_framework_file("${velunda_stock_wrapper}" "${velunda_wrapper_patch}" "${velunda_patch_work}"
    "Velunda's change to the framework's VST3 wrapper no longer applies to ${velunda_stock_wrapper}: "
    "the installed JUCE has changed. Make the change of ${velunda_wrapper_patch} again against the "
    "new file (or drop it if the new framework mends the defects it names).")

file(COPY "${velunda_stock_client}/utility" DESTINATION "${velunda_patched_client}")
file(COPY_FILE "${velunda_stock_unit}" "${velunda_patched_unit}" ONLY_IF_DIFFERENT)
file(MAKE_DIRECTORY "${velunda_patched_client}/VST3")
file(COPY_FILE "${velunda_patch_work}/juce_VST3_Wrapper.cpp" "${velunda_patched_client}/VST3/juce_VST3_Wrapper.cpp"
    ONLY_IF_DIFFERENT)

# The framework's wrapper target gives every plug-in it links the wrapper's translation unit; a
# target asking for the patched one gets that instead.
get_target_property(velunda_client_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
list(FIND velunda_client_sources "${velunda_stock_unit}" velunda_unit_index)

if(velunda_unit_index EQUAL -1)
    message(FATAL_ERROR "The framework's VST3 wrapper target no longer compiles ${velunda_stock_unit}: "
        "cmake/Vst3Wrapper.cmake must follow the installed JUCE.")
endif()

list(REMOVE_AT velunda_client_sources ${velunda_unit_index})
list(INSERT velunda_client_sources ${velunda_unit_index}
    "$<IF:$<BOOL:$<TARGET_PROPERTY:VELUNDA_PATCHED_VST3_WRAPPER>>,${velunda_patched_unit},${velunda_stock_unit}>")
set_property(TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES "${velunda_client_sources}")

function(velunda_use_patched_vst3_wrapper target)
    set_target_properties(${target} PROPERTIES VELUNDA_PATCHED_VST3_WRAPPER ON)
endfunction()
