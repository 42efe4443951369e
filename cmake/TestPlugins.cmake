# The host's test plug-ins: small real VST3 bundles, built in-tree and never installed.
#
# How a test gets one: `tarsoma_use_test_plugins(<test target> <plug-in>...)` makes the target
# depend on each named plug-in's bundle and gives it TARSOMA_<NAME>_VST3_PATH (the name in upper
# case), the path of the built .vst3 folder (see cmake/BuildPaths.cmake), for example
#
#     tarsoma_use_test_plugins(my_tests StateEcho BusFussy)
#
# gives my_tests TARSOMA_STATEECHO_VST3_PATH and TARSOMA_BUSFUSSY_VST3_PATH. The same path is the
# JUCE_PLUGIN_ARTEFACT_FILE property of the target <plug-in>_VST3. The global property
# TARSOMA_TEST_PLUGINS lists every test plug-in's name.
#
# The plug-ins (sources under tests/plugins/, one folder each; the header of each processor says
# exactly what it does):
# - StateEcho: stereo effect whose state is exactly the bytes it was last given.
# - BusFussy: main stereo pair plus a sidechain input and an aux output; accepts only some
#   layouts and never adds or removes a bus.
# - CrashOnScan, AbortOnScan, HangOnScan, SlowOnScan, ThrowOnScan: fail while a scan creates
#   them (a segmentation fault, an abort, a wait for ever, a C++ exception) or take two seconds and
#   then answer; see tests/plugins/Misbehaving/MisbehavingProcessor.h. Only a worker process may
#   scan the first three.
# - FewPrograms, ManyPrograms: stereo pass-through effects with 3 and 100 named programs.
# - LatencyOnDelete, ReadyRunLoop: make the host's teardown of them hard (a latency change reported
#   from a thread of their own while they are deleted; an editor whose descriptor in the host's run
#   loop is always ready); see tests/plugins/Teardown/TeardownProcessor.h.
#
# They all link one static library, so JUCE's modules are not compiled again for each of them:
# only the plug-in's own sources and the framework's VST3 wrapper are.

add_library(tarsoma_test_plugin_support STATIC tests/plugins/TestPluginProcessor.cpp)
target_include_directories(tarsoma_test_plugin_support PUBLIC "${CMAKE_SOURCE_DIR}/tests/plugins")
target_link_libraries(tarsoma_test_plugin_support
    PUBLIC velunda_juce
    PRIVATE juce::juce_recommended_config_flags juce::juce_recommended_warning_flags)

# tarsoma_add_test_plugin(<name> PLUGIN_CODE <four characters> SOURCES <source>...)
#
# A VST3 effect named <name> from the company "Tarsoma Tests". Each plug-in needs its own
# PLUGIN_CODE: the VST3 class id is made from it.
function(tarsoma_add_test_plugin name)
    cmake_parse_arguments(ARG "" "PLUGIN_CODE" "SOURCES" ${ARGN})

    juce_add_plugin(${name}
        PRODUCT_NAME "${name}"
        COMPANY_NAME "Tarsoma Tests"
        BUNDLE_ID "com.tarsoma.tests.${name}"
        PLUGIN_MANUFACTURER_CODE Trst
        PLUGIN_CODE ${ARG_PLUGIN_CODE}
        FORMATS VST3
        IS_SYNTH FALSE
        NEEDS_MIDI_INPUT FALSE
        NEEDS_MIDI_OUTPUT FALSE
        IS_MIDI_EFFECT FALSE
        VST3_CATEGORIES Fx
        COPY_PLUGIN_AFTER_BUILD FALSE)

    target_sources(${name} PRIVATE ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE tarsoma_test_plugin_support juce::juce_recommended_warning_flags)
    # Most of a test plug-in is its copy of the framework's VST3 wrapper, which each plug-in
    # compiles again with its own names: unoptimised, it compiles in about half the time, and
    # nothing a test proves with the plug-in depends on how fast its code runs. Line tables are
    # enough for it.
    target_compile_options(${name} PRIVATE -O0 ${VELUNDA_FRAMEWORK_DEBUG_INFO})
    target_compile_options(${name}_VST3 PRIVATE -O0 ${VELUNDA_FRAMEWORK_DEBUG_INFO})

    set_property(GLOBAL APPEND PROPERTY TARSOMA_TEST_PLUGINS ${name})
endfunction()

# tarsoma_use_test_plugins(<target> <plug-in>...): see the top of this file.
function(tarsoma_use_test_plugins target)
    foreach(name IN LISTS ARGN)
        string(TOUPPER "${name}" upper)
        add_dependencies(${target} ${name}_VST3)
        velunda_build_paths(${target}
            TARSOMA_${upper}_VST3_PATH "$<TARGET_GENEX_EVAL:${name}_VST3,$<TARGET_PROPERTY:${name}_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
    endforeach()
endfunction()

tarsoma_add_test_plugin(StateEcho
    PLUGIN_CODE Stec
    SOURCES tests/plugins/StateEcho/StateEchoProcessor.cpp)

tarsoma_add_test_plugin(BusFussy
    PLUGIN_CODE Bsfy
    SOURCES tests/plugins/BusFussy/BusFussyProcessor.cpp)

foreach(misbehaving CrashOnScan:Crsh AbortOnScan:Abrt HangOnScan:Hang SlowOnScan:Slow ThrowOnScan:Thrw)
    string(REPLACE ":" ";" parts "${misbehaving}")
    list(GET parts 0 name)
    list(GET parts 1 code)
    tarsoma_add_test_plugin(${name}
        PLUGIN_CODE ${code}
        SOURCES tests/plugins/Misbehaving/MisbehavingProcessor.cpp tests/plugins/Misbehaving/${name}.cpp)
    target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/tests/plugins/Misbehaving")
endforeach()

foreach(programs IN ITEMS "Few;Fewp;3" "Many;Manp;100")
    list(GET programs 0 prefix)
    list(GET programs 1 code)
    list(GET programs 2 count)
    tarsoma_add_test_plugin(${prefix}Programs
        PLUGIN_CODE ${code}
        SOURCES tests/plugins/Programs/ProgramsProcessor.cpp)
    target_compile_definitions(${prefix}Programs PRIVATE TARSOMA_TEST_PROGRAM_COUNT=${count})
endforeach()

foreach(teardown IN ITEMS "LatencyOnDelete;Lode" "ReadyRunLoop;Rdrl")
    list(GET teardown 0 name)
    list(GET teardown 1 code)
    tarsoma_add_test_plugin(${name}
        PLUGIN_CODE ${code}
        SOURCES tests/plugins/Teardown/TeardownProcessor.cpp tests/plugins/Teardown/${name}.cpp)
    target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/tests/plugins/Teardown")
    # The component handler's interface, which the framework does not wrap.
    target_link_libraries(${name} PRIVATE juce_vst3_headers)
endforeach()
