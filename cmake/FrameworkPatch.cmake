# velunda_patch_framework_file(<installed file> <patch> <work folder> <failure>...) copies one of the
# framework's installed files into <work folder> (emptied first) with its line ends made LF, as
# Debian's files have CRLF and the patches LF, and applies <patch> to the copy; the installed file
# is never touched. When the patch does not apply, configuring fails with <failure> (its pieces
# joined) and what `patch` said: the installed JUCE has changed, and the change must be made again
# against it.

include_guard(GLOBAL)

find_program(VELUNDA_PATCH_PROGRAM patch)

function(velunda_patch_framework_file installed patch work)
    string(JOIN "" failure ${ARGN})

    if(NOT VELUNDA_PATCH_PROGRAM)
        message(FATAL_ERROR "The program 'patch' is needed to build the patched parts of the framework "
            "(scripts/install-deps.sh installs it).")
    endif()

    get_filename_component(name "${installed}" NAME)
    file(REMOVE_RECURSE "${work}")
    file(MAKE_DIRECTORY "${work}")
    file(READ "${installed}" text)
    string(REPLACE "\r\n" "\n" text "${text}")
    file(WRITE "${work}/${name}" "${text}")

    execute_process(
        COMMAND "${VELUNDA_PATCH_PROGRAM}" --forward --batch --fuzz=0 --no-backup-if-mismatch --reject-file=-
                "${work}/${name}" "${patch}"
        RESULT_VARIABLE result
        OUTPUT_VARIABLE output
        ERROR_VARIABLE output)

    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${failure}\n${output}")
    endif()
endfunction()
