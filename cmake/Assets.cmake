# The editor's embedded resources: the artwork in plugin/resources (drawn by
# scripts/make-images.py) and the two Inter faces, taken from the installed fonts-inter package.

set(VELUNDA_FONT_DIRS /usr/share/fonts/opentype/inter /usr/share/fonts/opentype /usr/share/fonts)

foreach(face Regular SemiBold)
    find_file(VELUNDA_INTER_${face} Inter-${face}.otf PATHS ${VELUNDA_FONT_DIRS} PATH_SUFFIXES inter NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    if(NOT VELUNDA_INTER_${face})
        message(FATAL_ERROR "Inter-${face}.otf not found: install the fonts-inter package (scripts/install-deps.sh)")
    endif()
endforeach()

set(VELUNDA_RESOURCE_DIR "${CMAKE_SOURCE_DIR}/plugin/resources")
set(VELUNDA_ASSET_FILES
    "${VELUNDA_INTER_Regular}"
    "${VELUNDA_INTER_SemiBold}"
    "${VELUNDA_RESOURCE_DIR}/background.jpg"
    "${VELUNDA_RESOURCE_DIR}/bank_off.png"
    "${VELUNDA_RESOURCE_DIR}/bank_on.png"
    "${VELUNDA_RESOURCE_DIR}/bypass_off.png"
    "${VELUNDA_RESOURCE_DIR}/bypass_on.png"
    "${VELUNDA_RESOURCE_DIR}/icon_browse.png"
    "${VELUNDA_RESOURCE_DIR}/icon_clear_grey.png"
    "${VELUNDA_RESOURCE_DIR}/icon_clear_red.png")

juce_add_binary_data(velunda_assets NAMESPACE VelundaAssets HEADER_NAME VelundaAssets.h SOURCES ${VELUNDA_ASSET_FILES})
set_target_properties(velunda_assets PROPERTIES POSITION_INDEPENDENT_CODE ON)

# JUCE regenerates the data only when its list of inputs changes; re-running the configure step
# whenever an asset changes rewrites that list, so a redrawn image reaches the build.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VELUNDA_ASSET_FILES})

target_link_libraries(velunda_core PUBLIC velunda_assets)
