# One step of the install test, chosen by STEP:
#   install      installs the build tree into PREFIX and checks what landed
#   findpackage  builds and runs the consumer with find_package(tavro)
#   pkgconfig    builds and runs the consumer with pkg-config's flags
#   subdirectory builds the project inside another one with add_subdirectory,
#                without GoogleTest, and runs the consumer and the tool
#   example      builds examples/ against the installed package and lists the
#                demo song with it, from the file and from standard input

function(run)
  execute_process(COMMAND ${ARGN}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " line "${ARGN}")
    message(FATAL_ERROR "${line}\nexited with ${status}\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

# Sets VAR to the program NAME built in DIR: in the configuration's folder
# where the generator makes one.
function(builtprogram var dir name)
  if(EXISTS ${dir}/${CONFIG}/${name})
    set(${var} ${dir}/${CONFIG}/${name} PARENT_SCOPE)
  else()
    set(${var} ${dir}/${name} PARENT_SCOPE)
  endif()
endfunction()

# Runs the consumer built in DIR and checks that it read its song back.
function(runconsumer dir)
  builtprogram(program ${dir} consumer)
  run(${program} ${dir}/song.mid)
  if(NOT out STREQUAL "read back 2 notes\n")
    message(FATAL_ERROR "unexpected output of ${program}: '${out}'")
  endif()
endfunction()

# Configures the project in SOURCEDIR in DIR against the installed prefix,
# checks that find_package took the prefix's tavro, not an older install's,
# and builds it.
function(buildagainstprefix sourcedir dir)
  file(REMOVE_RECURSE ${dir})
  run(${CMAKE_COMMAND} -S ${sourcedir} -B ${dir} -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${PREFIX}
    -DCMAKE_CXX_COMPILER=${CXX}
    -DCMAKE_CXX_FLAGS=${CXXFLAGS}
    -DCMAKE_BUILD_TYPE=${CONFIG})
  file(STRINGS ${dir}/CMakeCache.txt found REGEX "^tavro_DIR:")
  if(NOT found STREQUAL "tavro_DIR:PATH=${PREFIX}/${LIBDIR}/cmake/tavro")
    message(FATAL_ERROR "find_package took the wrong tavro: ${found}")
  endif()
  run(${CMAKE_COMMAND} --build ${dir} --config ${CONFIG})
endfunction()

# Checks the version line of the tool at PROGRAM, the WHICH one.
function(checkversion program which)
  run(${program} -version)
  if(NOT err STREQUAL "hushcut v1.2 (Apr 04 1999)\n")
    message(FATAL_ERROR "unexpected version line of the ${which} tool: '${err}'")
  endif()
endfunction()

if(STEP STREQUAL "install")
  file(REMOVE_RECURSE ${PREFIX})
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --config ${CONFIG} --prefix ${PREFIX})
  foreach(f
      ${BINDIR}/hushcut
      ${LIBDIR}/libtavro.a
      ${INCLUDEDIR}/tavro/tavro.h
      ${LIBDIR}/cmake/tavro/tavroConfig.cmake
      ${LIBDIR}/cmake/tavro/tavroConfigVersion.cmake
      ${LIBDIR}/cmake/tavro/tavroTargets.cmake
      ${LIBDIR}/pkgconfig/tavro.pc
      ${MANDIR}/man1/hushcut.1)
    if(NOT EXISTS ${PREFIX}/${f})
      message(FATAL_ERROR "${f} was not installed")
    endif()
  endforeach()
  # The header is one file; the library's internal headers stay behind.
  file(GLOB_RECURSE headers RELATIVE ${PREFIX}/${INCLUDEDIR} ${PREFIX}/${INCLUDEDIR}/*)
  if(NOT headers STREQUAL "tavro/tavro.h")
    message(FATAL_ERROR "installed headers: ${headers}")
  endif()
  # The installed tool runs on its own.
  checkversion(${PREFIX}/${BINDIR}/hushcut installed)

elseif(STEP STREQUAL "findpackage")
  set(dir ${WORK}/consumer-cmake)
  buildagainstprefix(${CONSUMER} ${dir})
  runconsumer(${dir})

elseif(STEP STREQUAL "pkgconfig")
  find_program(PKG_CONFIG NAMES pkg-config pkgconf)
  if(NOT PKG_CONFIG)
    if(DEFINED ENV{CI})
      message(FATAL_ERROR "pkg-config is not installed")
    endif()
    message("SKIPPED: pkg-config is not installed")
    return()
  endif()
  set(dir ${WORK}/consumer-pkgconfig)
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  # Only the prefix's modules, so that no other tavro.pc can answer.
  set(ENV{PKG_CONFIG_LIBDIR} ${PREFIX}/${LIBDIR}/pkgconfig)
  unset(ENV{PKG_CONFIG_PATH})
  run(${PKG_CONFIG} --cflags --libs tavro)
  string(STRIP "${out}" flags)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  separate_arguments(cxxflags UNIX_COMMAND "${CXXFLAGS}")
  run(${CXX} -std=c++17 ${cxxflags} ${CONSUMER}/consumer.cpp ${flags} -o ${dir}/consumer)
  runconsumer(${dir})

elseif(STEP STREQUAL "subdirectory")
  set(dir ${WORK}/embedder)
  file(REMOVE_RECURSE ${dir})
  run(${CMAKE_COMMAND} -S ${EMBED} -B ${dir} -G ${GENERATOR}
    -DHUSHCUT_SOURCE=${SOURCE}
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
    -DCMAKE_CXX_COMPILER=${CXX}
    -DCMAKE_CXX_FLAGS=${CXXFLAGS}
    -DCMAKE_BUILD_TYPE=${CONFIG})
  run(${CMAKE_COMMAND} --build ${dir} --config ${CONFIG})
  runconsumer(${dir})
  file(GLOB_RECURSE tool ${dir}/hushcut/tool/hushcut ${dir}/hushcut/tool/*/hushcut)
  if(NOT tool)
    message(FATAL_ERROR "the embedded build made no hushcut tool")
  endif()
  list(GET tool 0 tool)
  checkversion(${tool} embedded)

elseif(STEP STREQUAL "example")
  set(dir ${WORK}/examples)
  buildagainstprefix(${SOURCE}/examples ${dir})
  builtprogram(program ${dir} listevents)
  file(READ ${CMAKE_CURRENT_LIST_DIR}/pauses-events.txt expected)
  run(${program} ${SOURCE}/demo/pauses.mid)
  if(NOT out STREQUAL expected)
    message(FATAL_ERROR "listevents printed for the demo song:\n${out}\ninstead of:\n${expected}")
  endif()
  execute_process(COMMAND ${program} -
    INPUT_FILE ${SOURCE}/demo/pauses.mid
    RESULT_VARIABLE status OUTPUT_VARIABLE out)
  if(NOT status EQUAL 0 OR NOT out STREQUAL expected)
    message(FATAL_ERROR "listevents read from standard input gave ${status}:\n${out}")
  endif()

else()
  message(FATAL_ERROR "unknown STEP '${STEP}'")
endif()
