# The install and the Debian package. Installed, each edition of each program
# has a name of its own: quorvale-plain-server, quorvale-styled-client and so
# on, each with its manual page (a link to the program's page); the pages get
# the version of the project() line.
include(GNUInstallDirs)

find_program(GZIP gzip REQUIRED)
# Compressed as Debian does it: best, and without a name or time inside.
function(install_compressed source destination)
  get_filename_component(name ${source} NAME)
  set(compressed ${CMAKE_BINARY_DIR}/compressed/${name}.gz)
  add_custom_command(OUTPUT ${compressed}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/compressed
                     COMMAND ${GZIP} -9n -c ${source} > ${compressed}
                     DEPENDS ${source} VERBATIM)
  string(MAKE_C_IDENTIFIER ${name} target)
  add_custom_target(compress_${target} ALL DEPENDS ${compressed})
  install(FILES ${compressed} DESTINATION ${destination})
endfunction()

foreach(page IN ITEMS server client)
  configure_file(man/quorvale-${page}.1 ${CMAKE_BINARY_DIR}/man/quorvale-${page}.1 @ONLY)
  install_compressed(${CMAKE_BINARY_DIR}/man/quorvale-${page}.1 ${CMAKE_INSTALL_MANDIR}/man1)
  foreach(edition IN ITEMS plain styled)
    install(PROGRAMS $<TARGET_FILE:${page}_${edition}> DESTINATION ${CMAKE_INSTALL_BINDIR}
            RENAME quorvale-${edition}-${page})
    # Renamed, a program is installed as a file, not a target: strip it as
    # "cmake --install --strip" and the package ask.
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quorvale-${edition}-${page}\")
    endif()")
    file(CREATE_LINK quorvale-${page}.1.gz ${CMAKE_BINARY_DIR}/man/quorvale-${edition}-${page}.1.gz SYMBOLIC)
    install(FILES ${CMAKE_BINARY_DIR}/man/quorvale-${edition}-${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
endforeach()

# The licence (machine-readable, as Debian keeps it), the changelog and an
# example configuration of the service.
install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
configure_file(packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
install_compressed(${CMAKE_BINARY_DIR}/packaging/changelog ${CMAKE_INSTALL_DOCDIR})
install(FILES packaging/lan.conf DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The service: one server per configuration in /etc/quorvale. Its unit
# names the programs where they are installed, which is known at install time
# ("cmake --install --prefix", or the package's /usr).
set(UNIT quorvale-server@.service)
install(CODE "
  file(READ \"${PROJECT_SOURCE_DIR}/packaging/${UNIT}.in\" unit)
  string(REPLACE \"@BINDIR@\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\" unit \"\${unit}\")
  file(WRITE \"${CMAKE_BINARY_DIR}/packaging/${UNIT}\" \"\${unit}\")
  file(INSTALL \"${CMAKE_BINARY_DIR}/packaging/${UNIT}\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\")
")

# cpack -G DEB: a Debian package of the installed files.
set(CPACK_PACKAGE_NAME quorvale)
set(CPACK_PACKAGE_VENDOR "the quorvale authors")
# A placeholder address under a domain kept for examples, until the project
# has one of its own; the README gives it as where to report bugs.
set(CPACK_PACKAGE_CONTACT "the quorvale authors <quorvale@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small text chat over UDP: a relay server and a terminal client")
set(CPACK_PACKAGE_DESCRIPTION "People on one host or one network start the relay server, then each runs
a client in a terminal and chats. Each program comes in two editions that
speak the same datagrams: a plain one, and a styled one with colours, a
console echo and a chat log. The server can run as a sandboxed systemd
service, one instance per configuration.")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The dependencies are read off the programs' shared libraries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
