# Google Benchmark programs: run them with scripts/bench.sh.
#
# zita-convolver is the reference the plug-in's convolution is measured against; only the
# benchmark links it. Debian ships it without pkg-config or CMake files, so it is found by hand.

find_package(benchmark REQUIRED)
find_package(Threads REQUIRED)

add_library(velunda_bench_support STATIC bench/BenchSupport.cpp)
target_include_directories(velunda_bench_support PUBLIC "${CMAKE_SOURCE_DIR}/bench")
target_link_libraries(velunda_bench_support PUBLIC velunda_juce PRIVATE juce::juce_recommended_config_flags)

find_path(ZITA_CONVOLVER_INCLUDE_DIR zita-convolver.h)
find_library(ZITA_CONVOLVER_LIBRARY zita-convolver)

if(NOT ZITA_CONVOLVER_INCLUDE_DIR OR NOT ZITA_CONVOLVER_LIBRARY)
    message(FATAL_ERROR "zita-convolver not found: run scripts/install-deps.sh, "
                        "or configure with -DVELUNDA_BUILD_BENCHMARKS=OFF")
endif()

add_library(velunda_zita_convolver INTERFACE)
target_include_directories(velunda_zita_convolver INTERFACE "${ZITA_CONVOLVER_INCLUDE_DIR}")
target_link_libraries(velunda_zita_convolver INTERFACE "${ZITA_CONVOLVER_LIBRARY}" Threads::Threads)

# The whole processBlock against zita-convolver.
add_executable(velunda_bench
    bench/ProcessBlockBenchmark.cpp
    bench/BlockCostMeter.cpp
    bench/ZitaStereoConvolver.cpp)
target_include_directories(velunda_bench PRIVATE "${CMAKE_SOURCE_DIR}/bench")
target_link_libraries(velunda_bench PRIVATE
    velunda_core velunda_bench_support velunda_zita_convolver benchmark::benchmark juce::juce_recommended_config_flags)

# One convolution over the partitionings its plan weighs: the figures behind the plan's estimates.
add_executable(velunda_partition_sweep
    bench/PartitionSweep.cpp
    bench/BlockCostMeter.cpp)
target_include_directories(velunda_partition_sweep PRIVATE "${CMAKE_SOURCE_DIR}/bench")
target_link_libraries(velunda_partition_sweep PRIVATE
    velunda_core velunda_bench_support benchmark::benchmark juce::juce_recommended_config_flags)

# The impulse-response resampler against libsoxr, which only this benchmark links.
pkg_check_modules(SOXR REQUIRED IMPORTED_TARGET soxr)
add_executable(velunda_resampler_bench bench/ResamplerBench.cpp)
target_link_libraries(velunda_resampler_bench PRIVATE
    velunda_core PkgConfig::SOXR benchmark::benchmark juce::juce_recommended_config_flags)

# The time from setStateInformation to the last restored slot installed.
add_executable(velunda_state_bench bench/StateRestoreBench.cpp)
target_link_libraries(velunda_state_bench PRIVATE velunda_core velunda_bench_support benchmark::benchmark juce::juce_recommended_config_flags)

# Loading a 64-path ".cfg" matrix on the message thread, with and without resampling.
add_executable(velunda_cfg_load_bench bench/CfgLoadBench.cpp)
target_link_libraries(velunda_cfg_load_bench PRIVATE velunda_core velunda_bench_support benchmark::benchmark juce::juce_recommended_config_flags)

# The resident memory and the load time of six slots of a 10 s stereo response.
add_executable(velunda_slot_memory_bench bench/SlotMemoryBench.cpp)
target_link_libraries(velunda_slot_memory_bench PRIVATE velunda_core velunda_bench_support benchmark::benchmark juce::juce_recommended_config_flags)
