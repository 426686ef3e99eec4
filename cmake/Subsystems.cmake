# The subsystem folders under src/ are layers. Each one is a static library
# that links only the layer directly below it (and through it every lower
# one), so code can call down but never up:
#
#   platform  the operating system: files, paths, processes, signals,
#             terminal, clocks, sockets. Nothing of the program's own.
#   base      the engine string, streams, logging, crash reports, pools,
#             math, clocks, the task pool. The few settings that steer these
#             services are defined here and listed by the settings catalogue.
#   settings  the configuration store, ini and key-value documents,
#             module.ini, game variables.
#   script    operations, the runner, dispatch, registers, triggers, the
#             extension context, the profiler; the operation families that
#             touch only script state.
#   scene     resources, body parts, skeletons, collision, navigation, the
#             sound table; the module's record readers look bodies and
#             skeletons up here, and its id checks report script errors.
#   module    the module's records and their file readers, the scripts
#             table, strings and the engine hook slots; the families that
#             touch these records.
#   campaign  the game object, parties, map events, the campaign tick.
#   mission   the mission, agents, groups, mission objects, missiles.
#   net       sockets, players, messages, replication, RCON, OGP, HTTP.
#   lua       the Lua host and its game API, which reaches every layer
#             below it.
#   core      the application: start-up, main loop, console, commands; it
#             wires the layers together (installs the hooks through which a
#             lower layer calls an upper one, and the operation families).
#
# A lower layer that must reach an upper one takes a value or a function
# pointer from a hook table that the upper layer fills at start-up (see
# setScriptCallStackHooks in base/crash.h). The check_layers test
# (cmake/CheckLayers.cmake) fails on any #include "<folder>/..." in src/ or
# tests/ that reaches upward, and on any POSIX header outside src/platform/.
#
#   tolvark_subsystem(<name> [DEPS <external target>...])
set(TOLVARK_LAYERS platform base settings script scene module campaign mission net lua core
    CACHE INTERNAL "The subsystem folders, lowest layer first")

function(tolvark_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  list(FIND TOLVARK_LAYERS ${name} rank)
  if(rank LESS 0)
    message(FATAL_ERROR "${name} is not in TOLVARK_LAYERS")
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/src/${name}/*.cpp
       ${CMAKE_SOURCE_DIR}/src/${name}/*.c)
  # The allocator's object is every program's own (below), not the library's.
  list(FILTER srcs EXCLUDE REGEX "/src/platform/script_memory\\.cpp$")
  if(NOT srcs)
    # A subsystem not built yet still gets an (empty) library.
    set(empty ${CMAKE_BINARY_DIR}/empty/${name}_empty.cpp)
    file(WRITE ${empty} "")
    set(srcs ${empty})
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  if(rank GREATER 0)
    math(EXPR below "${rank} - 1")
    list(GET TOLVARK_LAYERS ${below} lower)
    target_link_libraries(${name} PUBLIC ${lower})
  endif()
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# The process's operator new and operator delete and the script memory
# account (src/platform/script_memory.cpp) are one object that every program
# links whole: it is on the link line of everything that links platform, so
# no program runs on the C++ library's allocator (an object inside a static
# library is taken only when something names it, and nothing names a
# replaced operator new). The test ScriptMemory.AllocatorIsReplacedInEveryProgram
# checks every program of the build.
add_library(script_memory_allocator OBJECT ${CMAKE_SOURCE_DIR}/src/platform/script_memory.cpp)
target_include_directories(script_memory_allocator PUBLIC ${CMAKE_SOURCE_DIR}/src)

# In layer order: each call may only name external libraries.
tolvark_subsystem(platform DEPS Threads::Threads ${CMAKE_DL_LIBS})
target_link_libraries(platform INTERFACE $<TARGET_OBJECTS:script_memory_allocator>)
add_dependencies(platform script_memory_allocator)
tolvark_subsystem(base DEPS ZLIB::ZLIB OpenSSL::Crypto)
tolvark_subsystem(settings DEPS PkgConfig::JSONCPP)
tolvark_subsystem(script DEPS PkgConfig::JSONCPP PkgConfig::MUPARSER PkgConfig::PCRE2)
tolvark_subsystem(scene DEPS PkgConfig::TINYXML2)
tolvark_subsystem(module)
tolvark_subsystem(campaign)
tolvark_subsystem(mission)
tolvark_subsystem(net DEPS CURL::libcurl)
tolvark_subsystem(lua DEPS PkgConfig::LUAJIT PkgConfig::SQLITE3 PkgConfig::PCRE2 ${LUASOCKET_LIBRARY})
tolvark_subsystem(core)
