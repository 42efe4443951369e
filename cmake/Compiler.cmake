# Compiler front-end settings shared by every target.

# ccache serves every clone of the project: paths under the source folder are hashed relative to
# it (base_dir), and the folder a compiler runs in is left out of the hash (hash_dir off), so a
# second clone in another folder compiles almost nothing that a first one already compiled. The
# debug information of a cached object then names the first clone's folders, which a debugger
# can be pointed at. The cache may grow to 30 GB: three copies of the framework, with debug
# information, and the Windows build fill the default 5 GB, and an evicted object costs a clone.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(VELUNDA_CCACHE_LAUNCHER
        "${CMAKE_COMMAND};-E;env;CCACHE_SLOPPINESS=pch_defines,time_macros;CCACHE_BASEDIR=${CMAKE_SOURCE_DIR};CCACHE_NOHASHDIR=true;CCACHE_MAXSIZE=30G;${CCACHE_PROGRAM}")
    set(CMAKE_C_COMPILER_LAUNCHER "${VELUNDA_CCACHE_LAUNCHER}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${VELUNDA_CCACHE_LAUNCHER}")
endif()

# lld links the programs and plug-ins in about a third of the time of the default linker (the
# largest test programs carry 100 MB of debug information). MinGW keeps its own.
if(NOT WIN32)
    find_program(VELUNDA_LLD ld.lld)

    if(VELUNDA_LLD)
        add_link_options(-fuse-ld=lld)
    endif()
endif()

if(VELUNDA_TSAN)
    add_compile_options(-fsanitize=thread -g -O1)
    add_link_options(-fsanitize=thread)
endif()

# AddressSanitizer, for a separate build folder: any read or write outside a block, in the
# plug-in, the host or the framework's code they carry, ends the program with a report.
if(VELUNDA_ASAN)
    add_compile_options(-fsanitize=address -fno-omit-frame-pointer -g -O1)
    add_link_options(-fsanitize=address)
endif()
