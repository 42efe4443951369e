# The framework's headers, parsed once per library rather than once per source.
#
# Every source of the project includes some of the framework's module headers, and parsing them
# takes about five seconds of each source's compile, most of the time of a small one (measured on
# the host's and the tests' sources, on Linux and for Windows). A target given them here compiles
# them once into a precompiled header that each of its sources is compiled against. The module
# headers guard themselves and none of the project's sources defines anything before its includes,
# so a source sees the same declarations whichever of them it names itself.
#
#     velunda_precompile_framework_headers(<target> [DSP] [TESTS])
#
# gives <target> the headers of the framework's modules that the two builds share, with DSP the
# plug-in's juce_dsp too, and with TESTS GoogleTest's and the names of the build paths
# (cmake/BuildPaths.cmake). Another target whose sources are compiled with the same options takes
# the same file with `target_precompile_headers(<other> REUSE_FROM <target>)`. GCC refuses, with a
# warning, and parses the headers again, a precompiled header made with other code-generation
# options (-fPIC against the -fPIE of an executable's sources) or without a definition the headers
# test (GoogleTest's, which a program not linking it lacks), so one that executables reuse is made
# in a library compiled as they are. The framework's own sources that a plug-in target compiles (its
# VST3 wrapper) define their settings before they include the modules, so a plug-in target is never
# given these headers.

include_guard(GLOBAL)

function(velunda_precompile_framework_headers target)
    cmake_parse_arguments(ARG "DSP;TESTS" "" "" ${ARGN})

    set(headers <juce_audio_utils/juce_audio_utils.h>)

    if(ARG_DSP)
        list(APPEND headers <juce_dsp/juce_dsp.h>)
    endif()

    if(ARG_TESTS)
        list(APPEND headers <gtest/gtest.h> "${VELUNDA_BUILD_PATHS_HEADER}")
    endif()

    target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
