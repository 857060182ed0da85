# What `cmake --install` puts in place (the Debian packages of debian/ are
# made from it). Programs and man pages are found generically, so a program
# or page added to the tree is installed without a change here.
include(CMakePackageConfigHelpers)

# Programs: every one the tree builds.
foreach(program quib tessaline-console quib-admin)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
  endif()
endforeach()

# The kit: library, public headers, CMake package and pkg-config file.
set(TESSALINE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tessaline)
install(TARGETS tessaline EXPORT TessalineTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Unspecified
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/tessaline DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")
install(EXPORT TessalineTargets NAMESPACE Tessaline:: DESTINATION ${TESSALINE_CMAKE_DIR})
# The shared library beside a static one, for doors in other languages: on
# request only, and without the libtessaline.so link, so that C and C++
# doors still link the static library.
if(TARGET tessaline_shared)
  install(TARGETS tessaline_shared LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_SKIP
          COMPONENT shared-library EXCLUDE_FROM_ALL)
endif()
# The other way round: a shared build installs the static library beside
# it on request (the Debian -dev package ships both).
if(BUILD_SHARED_LIBS AND TESSALINE_INSTALL_STATIC)
  install(FILES $<TARGET_FILE:tessaline_internal> DESTINATION ${CMAKE_INSTALL_LIBDIR} RENAME libtessaline.a)
endif()
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/TessalineConfig.cmake.in
  ${CMAKE_BINARY_DIR}/TessalineConfig.cmake INSTALL_DESTINATION ${TESSALINE_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/TessalineConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/TessalineConfig.cmake ${CMAKE_BINARY_DIR}/TessalineConfigVersion.cmake
  DESTINATION ${TESSALINE_CMAKE_DIR})

# The pkg-config file finds the prefix from its own place, so the install
# tree can be moved (or installed with --prefix elsewhere).
# A static library brings its own dependencies to every link, the C++
# run-time library too (for a door in C).
file(RELATIVE_PATH TESSALINE_PC_UP /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
string(REGEX REPLACE "/$" "" TESSALINE_PC_UP "${TESSALINE_PC_UP}")
if(BUILD_SHARED_LIBS)
  set(TESSALINE_PC_LIBS "-L\${libdir} -ltessaline\nLibs.private: -pthread -lcrypt -lstdc++")
else()
  set(TESSALINE_PC_LIBS "-L\${libdir} -ltessaline -pthread -lcrypt -lstdc++")
endif()
configure_file(${CMAKE_SOURCE_DIR}/cmake/tessaline.pc.in ${CMAKE_BINARY_DIR}/tessaline.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/tessaline.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Man pages: every man/*.<section>, compressed.
file(GLOB TESSALINE_MAN_PAGES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/man/*.[1-8])
set(TESSALINE_MAN_GZ)
foreach(page ${TESSALINE_MAN_PAGES})
  get_filename_component(name ${page} NAME)
  string(REGEX REPLACE ".*\\.([1-8])$" "\\1" section ${name})
  set(gz ${CMAKE_BINARY_DIR}/man/${name}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND gzip -9 -n -c ${page} > ${gz}
    DEPENDS ${page} VERBATIM)
  list(APPEND TESSALINE_MAN_GZ ${gz})
  install(FILES ${gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
# Section 3: a page for every call and type of the public headers, written
# from the comment above each declaration (man/section3.awk), and the
# overview tessaline(3). A call added to a header gets its page here.
file(GLOB TESSALINE_PUBLIC_HEADERS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/include/tessaline/*.h)
file(STRINGS ${CMAKE_SOURCE_DIR}/debian/changelog TESSALINE_RELEASE_LINE REGEX "^ -- " LIMIT_COUNT 1)
string(REGEX MATCH "[0-9]+ ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9])" TESSALINE_RELEASE_DATE "${TESSALINE_RELEASE_LINE}")
set(TESSALINE_RELEASE_MON "${CMAKE_MATCH_1}")
set(TESSALINE_RELEASE_YEAR "${CMAKE_MATCH_2}")
set(TESSALINE_MONTHS Jan January Feb February Mar March Apr April May May Jun June Jul July Aug August
    Sep September Oct October Nov November Dec December)
list(FIND TESSALINE_MONTHS "${TESSALINE_RELEASE_MON}" TESSALINE_MONTH_AT)
math(EXPR TESSALINE_MONTH_AT "${TESSALINE_MONTH_AT} + 1")
list(GET TESSALINE_MONTHS ${TESSALINE_MONTH_AT} TESSALINE_MONTH)
set(TESSALINE_MAN3_STAMP ${CMAKE_BINARY_DIR}/man3.stamp)
add_custom_command(OUTPUT ${TESSALINE_MAN3_STAMP}
  COMMAND sh ${CMAKE_SOURCE_DIR}/man/section3.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/man3
          ${PROJECT_VERSION} "${TESSALINE_MONTH} ${TESSALINE_RELEASE_YEAR}"
  COMMAND ${CMAKE_COMMAND} -E touch ${TESSALINE_MAN3_STAMP}
  DEPENDS ${TESSALINE_PUBLIC_HEADERS} ${CMAKE_SOURCE_DIR}/man/section3.sh ${CMAKE_SOURCE_DIR}/man/section3.awk
          ${CMAKE_SOURCE_DIR}/debian/changelog
  COMMENT "Writing the section-3 manual pages" VERBATIM)
install(DIRECTORY ${CMAKE_BINARY_DIR}/man3/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
add_custom_target(man_pages ALL DEPENDS ${TESSALINE_MAN_GZ} ${TESSALINE_MAN3_STAMP})

# The README (set-up recipes, sample door.cfg, errorlevels) with the guide
# for door authors beside it in docs/, so its links hold; the samples (a
# door.cfg with every keyword, and a real BBS's DOOR.SYS and DOOR32.SYS to
# try a door with); the example doors' sources, the copyright and the
# changelog.
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
  FILES_MATCHING PATTERN "*.md" PATTERN samples EXCLUDE)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/samples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/samples)
foreach(example hello oneliner)
  install(FILES ${CMAKE_SOURCE_DIR}/examples/${example}/${example}.cpp
                ${CMAKE_SOURCE_DIR}/examples/${example}/CMakeLists.txt
          DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/${example})
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/examples/hello-c/hello.c ${CMAKE_SOURCE_DIR}/examples/hello-c/CMakeLists.txt
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/hello-c)
install(FILES ${CMAKE_SOURCE_DIR}/examples/python/hello.py DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/python)
# The files a Linux service comes with, for Quib on a telnet port of its
# own or for boards that connect out to it by rlogin: the systemd socket
# and service units, the inetd lines, a logrotate snippet for QUIB.LOG, and
# the sample door.cfg (the one installed among the samples above). The
# units and the inetd lines name the program where it is installed, so
# they are written at install time, under the prefix then in force (/usr in
# the Debian package).
set(QUIB_EXAMPLES_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/quib/examples)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/examples/quib.socket
              ${CMAKE_SOURCE_DIR}/packaging/examples/quib-rlogin.socket
              ${CMAKE_SOURCE_DIR}/packaging/examples/quib.logrotate
              ${CMAKE_SOURCE_DIR}/docs/samples/door.cfg
        DESTINATION ${QUIB_EXAMPLES_DIR})
foreach(example quib@.service quib-inetd.conf quib-rlogin@.service quib-rlogin-inetd.conf)
  install(CODE "
    set(QUIB_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quib\")
    configure_file(\"${CMAKE_SOURCE_DIR}/packaging/examples/${example}.in\"
                   \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${QUIB_EXAMPLES_DIR}/${example}\" @ONLY)
    message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${QUIB_EXAMPLES_DIR}/${example}\")")
endforeach()
set(TESSALINE_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/debian/changelog.gz)
add_custom_command(OUTPUT ${TESSALINE_CHANGELOG_GZ}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/debian
  COMMAND gzip -9 -n -c ${CMAKE_SOURCE_DIR}/debian/changelog > ${TESSALINE_CHANGELOG_GZ}
  DEPENDS ${CMAKE_SOURCE_DIR}/debian/changelog VERBATIM)
add_custom_target(changelog ALL DEPENDS ${TESSALINE_CHANGELOG_GZ})
install(FILES ${CMAKE_SOURCE_DIR}/debian/copyright ${TESSALINE_CHANGELOG_GZ}
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
