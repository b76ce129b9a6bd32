# resolve_bench: stage 1 with host names, one lookup at a time against the concurrent pre-pass,
# with a slow DNS responder of its own on 127.0.0.1.
add_executable(resolve_bench ${CMAKE_CURRENT_LIST_DIR}/resolve_bench.cpp
                             ${CMAKE_CURRENT_LIST_DIR}/resolve_bench_responder.cpp)
find_package(Threads REQUIRED)
target_link_libraries(resolve_bench PRIVATE movrel_bench_support Threads::Threads)

# cached_names_bench: whole runs with every address's name cached, with and without the option.
add_executable(cached_names_bench ${CMAKE_CURRENT_LIST_DIR}/cached_names_bench.cpp)
target_link_libraries(cached_names_bench PRIVATE movrel_bench_support)
