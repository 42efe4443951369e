# Debian's JUCE, and the way every target of this project links it.
#
# JUCE's modules are compiled once into static libraries that all targets link, instead of once per
# target. Debian's JUCE leaves out the libraries it normally bundles, so they come from pkg-config:
# on Linux Debian's own, for Windows the static builds of scripts/install-windows-deps.sh. The
# Windows build reads no FLAC or Ogg Vorbis: the filters are WAV files, alone or in zip packages.

find_package(JUCE 7.0.5 CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)

if(WIN32)
    pkg_check_modules(SYSTEM_CODECS REQUIRED IMPORTED_TARGET zlib libpng libjpeg)
    set(VELUNDA_PLATFORM_DEFINITIONS JUCE_USE_FLAC=0 JUCE_USE_OGGVORBIS=0)
    set(VELUNDA_PLATFORM_LIBRARIES PkgConfig::SYSTEM_CODECS)
else()
    pkg_check_modules(AUDIO_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisfile vorbisenc ogg)
    set(VELUNDA_PLATFORM_DEFINITIONS JUCE_USE_XCURSOR=1)
    set(VELUNDA_PLATFORM_LIBRARIES PkgConfig::AUDIO_CODECS juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
endif()

set(VELUNDA_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    ${VELUNDA_PLATFORM_DEFINITIONS})

# The framework's own sources carry line tables only where the build has debug information: a
# backtrace still names their files and lines, and they compile in about two thirds of the time
# that full debug information takes (most of a build is the framework, twice). The project's own
# code keeps the full information.
if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
    set(VELUNDA_FRAMEWORK_DEBUG_INFO -g1)
else()
    set(VELUNDA_FRAMEWORK_DEBUG_INFO)
endif()

# velunda_add_juce_library(<name> MODULES <module>... [DEFINITIONS <definition>...])
#
# Builds the given modules into one static library. Its include paths and definitions are
# re-exported, so that a target linking it sees the modules exactly as they were compiled.
function(velunda_add_juce_library name)
    cmake_parse_arguments(ARG "" "" "MODULES;DEFINITIONS" ${ARGN})

    add_library(${name} STATIC)
    list(TRANSFORM ARG_MODULES PREPEND "juce::" OUTPUT_VARIABLE module_targets)
    target_link_libraries(${name}
        PRIVATE
            ${module_targets}
            juce::juce_recommended_config_flags
        PUBLIC
            ${VELUNDA_PLATFORM_LIBRARIES})
    target_compile_definitions(${name} PUBLIC ${VELUNDA_JUCE_DEFINITIONS} ${ARG_DEFINITIONS})
    target_compile_definitions(${name} INTERFACE
        $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>)
    target_include_directories(${name} INTERFACE
        $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON VISIBILITY_INLINES_HIDDEN ON)
    target_compile_options(${name} PRIVATE ${VELUNDA_FRAMEWORK_DEBUG_INFO})
endfunction()

set(VELUNDA_PLUGIN_MODULES
    juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
    juce_audio_basics juce_audio_formats juce_audio_processors juce_audio_utils juce_audio_devices
    juce_dsp)

# JUCE's FFT uses its own engine unless FFTW is chosen here.
option(VELUNDA_USE_FFTW "Let JUCE's FFT use FFTW" OFF)
set(VELUNDA_FFT_DEFINITIONS)
if(VELUNDA_USE_FFTW)
    pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
    set(VELUNDA_FFT_DEFINITIONS JUCE_DSP_USE_STATIC_FFTW=1)
endif()

# The plug-in and everything that runs its code in-process.
velunda_add_juce_library(velunda_juce
    MODULES ${VELUNDA_PLUGIN_MODULES}
    DEFINITIONS
        JUCE_PLUGINHOST_VST3=0
        JUCE_PLUGINHOST_LV2=0
        ${VELUNDA_FFT_DEFINITIONS})
if(VELUNDA_USE_FFTW)
    target_link_libraries(velunda_juce PUBLIC PkgConfig::FFTW3F)
endif()
