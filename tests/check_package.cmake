# Makes the package with CPack and checks what it holds; a .deb also with
# lintian, when LINTIAN names it.
#   cmake -DBINARY_DIR=<build> -DCPACK=<cpack> -DKIND=deb|zip -DVERSION=<version>
#         [-DOBJDUMP=<objdump>] [-DLINTIAN=<lintian>] -P check_package.cmake
cmake_policy(VERSION 3.25)
file(REMOVE_RECURSE ${BINARY_DIR}/packages)
execute_process(COMMAND ${CPACK} --config ${BINARY_DIR}/CPackConfig.cmake
                WORKING_DIRECTORY ${BINARY_DIR} RESULT_VARIABLE failed OUTPUT_VARIABLE log
                ERROR_VARIABLE log)
if(failed)
  message(FATAL_ERROR "cpack failed:\n${log}")
endif()

function(expect_equal what actual expected)
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "${what}:\n  expected: ${expected}\n  actual:   ${actual}")
  endif()
endfunction()

if(KIND STREQUAL "deb")
  file(GLOB package ${BINARY_DIR}/packages/pwmigrate_*.deb)
  execute_process(COMMAND dpkg-deb --contents ${package} OUTPUT_VARIABLE listing
                  COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "\\./usr/[^\n]*[^/\n]\n" files "${listing}")
  string(REPLACE "\n" "" files "${files}")
  list(SORT files)
  expect_equal("files of the .deb" "${files}"
    "./usr/bin/pwmigrate;./usr/share/doc/pwmigrate/LIESMICH.txt;./usr/share/doc/pwmigrate/README.md;./usr/share/doc/pwmigrate/changelog.gz;./usr/share/doc/pwmigrate/copyright;./usr/share/man/man1/pwmigrate.1.gz")
  execute_process(COMMAND dpkg-deb --field ${package} Depends OUTPUT_VARIABLE depends
                  COMMAND_ERROR_IS_FATAL ANY)
  foreach(library libc6 libstdc\\+\\+6 libgcc-s1)
    if(NOT depends MATCHES "${library} \\(>=")
      message(FATAL_ERROR "the .deb does not depend on ${library}: ${depends}")
    endif()
  endforeach()
  # It installs, into a scratch root, and the program there runs.
  set(root ${BINARY_DIR}/packages/root)
  execute_process(COMMAND dpkg-deb --extract ${package} ${root} COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${root}/usr/bin/pwmigrate --version OUTPUT_VARIABLE version
                  COMMAND_ERROR_IS_FATAL ANY)
  # (execute_process turns the CR LF into LF; the end-to-end tests check the bytes.)
  expect_equal("pwmigrate --version" "${version}" "pwmigrate ${VERSION}\n")
  # Debian's own checks: no error and no warning (informational tags may stay).
  if(LINTIAN)
    # Its scratch files (mldbm-elf-*) stay behind: in a folder of their own,
    # removed afterwards. It lies in /tmp, not in the build tree: lintian
    # cannot open its own files under a path with a letter outside ASCII (it
    # encodes the path twice), and a clone's path may have one.
    string(RANDOM LENGTH 12 suffix)
    set(scratch /tmp/pwmigrate-lintian-${suffix})
    file(MAKE_DIRECTORY ${scratch})
    execute_process(COMMAND ${CMAKE_COMMAND} -E env TMPDIR=${scratch}
                            ${LINTIAN} --allow-root --fail-on error,warning ${package}
                    RESULT_VARIABLE failed OUTPUT_VARIABLE report ERROR_VARIABLE report)
    file(REMOVE_RECURSE ${scratch})
    if(failed)
      message(FATAL_ERROR "lintian finds fault with the .deb:\n${report}")
    endif()
    message(STATUS "lintian: ${report}")
  else()
    message(STATUS "lintian is not installed: the .deb is not checked by it")
  endif()
else()
  set(package ${BINARY_DIR}/packages/pwmigrate-${VERSION}-windows.zip)
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${package} OUTPUT_VARIABLE listing
                  COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "\n" ";" files "${listing}")
  list(REMOVE_ITEM files "")
  list(SORT files)
  expect_equal("files of the zip" "${files}" "LIESMICH.txt;pwmigrate.exe")
  # The program in it is stripped: no debugging sections are left.
  set(unpacked ${BINARY_DIR}/packages/unpacked)
  file(MAKE_DIRECTORY ${unpacked})
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${package} WORKING_DIRECTORY ${unpacked}
                  COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${OBJDUMP} --section-headers ${unpacked}/pwmigrate.exe
                  OUTPUT_VARIABLE sections COMMAND_ERROR_IS_FATAL ANY)
  if(sections MATCHES "\\.debug_")
    message(FATAL_ERROR "pwmigrate.exe in the zip is not stripped:\n${sections}")
  endif()
  # It carries its version and its manifest.
  file(READ ${unpacked}/pwmigrate.exe exe HEX)
  foreach(setting asInvoker "<ws2:longPathAware>true</ws2:longPathAware>")
    string(HEX "${setting}" hex)
    if(NOT exe MATCHES "${hex}")
      message(FATAL_ERROR "pwmigrate.exe has no manifest with ${setting}")
    endif()
  endforeach()
  set(version_utf16 "")
  string(REGEX REPLACE "(.)" "\\1;" characters "${VERSION}")
  foreach(character IN LISTS characters)
    if(character STREQUAL "")
      continue()
    endif()
    string(HEX "${character}" hex)
    string(APPEND version_utf16 "${hex}00")
  endforeach()
  if(NOT exe MATCHES "${version_utf16}")
    message(FATAL_ERROR "pwmigrate.exe has no version resource ${VERSION}")
  endif()
  # The guide names the folder that extracting this zip makes.
  file(READ ${unpacked}/LIESMICH.txt guide)
  string(FIND "${guide}" "pwmigrate-${VERSION}-windows" named)
  if(named EQUAL -1)
    message(FATAL_ERROR "LIESMICH.txt does not name the folder pwmigrate-${VERSION}-windows")
  endif()
endif()
