# The install and the Debian packages. Two components: the client (both
# editions of the client, for people who chat) and the server (both editions
# of the server, and the service that runs it). Installed, each edition of
# each program has a name of its own: quorvale-plain-server,
# quorvale-styled-client and so on, and quorvale-server and quorvale-client
# run the styled edition; each name has its manual page (a link to the
# program's page), and the pages get the version of the project() line.
include(GNUInstallDirs)

find_program(GZIP gzip REQUIRED)
# Compressed as Debian does it: best, and without a name or time inside.
function(install_compressed source destination component)
  get_filename_component(name ${source} NAME)
  get_filename_component(folder ${destination} NAME)
  set(compressed ${CMAKE_BINARY_DIR}/compressed/${folder}/${name}.gz)
  add_custom_command(OUTPUT ${compressed}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/compressed/${folder}
                     COMMAND ${GZIP} -9n -c ${source} > ${compressed}
                     DEPENDS ${source} VERBATIM)
  string(MAKE_C_IDENTIFIER ${folder}_${name} target)
  add_custom_target(compress_${target} ALL DEPENDS ${compressed})
  install(FILES ${compressed} DESTINATION ${destination} COMPONENT ${component})
endfunction()

# The styled edition is the one a plain command name runs: the chat's colours,
# the server's echo and chat log.
set(COMMAND_EDITION styled)
configure_file(packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)

foreach(page IN ITEMS server client)
  set(docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/quorvale-${page})
  configure_file(man/quorvale-${page}.1 ${CMAKE_BINARY_DIR}/man/quorvale-${page}.1 @ONLY)
  install_compressed(${CMAKE_BINARY_DIR}/man/quorvale-${page}.1 ${CMAKE_INSTALL_MANDIR}/man1 ${page})
  foreach(edition IN ITEMS plain styled)
    install(PROGRAMS $<TARGET_FILE:${page}_${edition}> DESTINATION ${CMAKE_INSTALL_BINDIR}
            RENAME quorvale-${edition}-${page} COMPONENT ${page})
    # Renamed, a program is installed as a file, not a target: strip it as
    # "cmake --install --strip" and the package ask, with the compilers'
    # version notes (.comment), which only say what built it.
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quorvale-${edition}-${page}\")
    endif()" COMPONENT ${page})
    file(CREATE_LINK quorvale-${page}.1.gz ${CMAKE_BINARY_DIR}/man/quorvale-${edition}-${page}.1.gz SYMBOLIC)
    install(FILES ${CMAKE_BINARY_DIR}/man/quorvale-${edition}-${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
            COMPONENT ${page})
  endforeach()
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/commands)
  file(CREATE_LINK quorvale-${COMMAND_EDITION}-${page} ${CMAKE_BINARY_DIR}/commands/quorvale-${page} SYMBOLIC)
  install(FILES ${CMAKE_BINARY_DIR}/commands/quorvale-${page} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${page})

  # The licence (machine-readable, as Debian keeps it), the changelog and
  # the README, in each package's own folder.
  install(FILES packaging/copyright DESTINATION ${docdir} COMPONENT ${page})
  install_compressed(${CMAKE_BINARY_DIR}/packaging/changelog ${docdir} ${page})
  install_compressed(${PROJECT_SOURCE_DIR}/README.md ${docdir} ${page})
endforeach()

# The service: one server per configuration in the system's configuration
# folder, /etc for the package's /usr and PREFIX/etc for any other prefix.
# The unit and its start names the programs where they are installed, which is
# known at install time ("cmake --install --prefix", or the package's /usr).
set(UNIT quorvale-server@.service)
install(FILES packaging/lan.conf DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/quorvale-server/examples
        COMPONENT server)
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        RENAME quorvale-server COMPONENT server)
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(sysconfdir /etc)
  else()
    set(sysconfdir \"\${CMAKE_INSTALL_PREFIX}/etc\")
  endif()
  set(libexecdir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBEXECDIR}/quorvale\")
  foreach(file ${UNIT} run-instance quorvale-server.logrotate)
    file(READ \"${PROJECT_SOURCE_DIR}/packaging/\${file}.in\" text)
    string(REPLACE \"@BINDIR@\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\" text \"\${text}\")
    string(REPLACE \"@LIBEXECDIR@\" \"\${libexecdir}\" text \"\${text}\")
    string(REPLACE \"@SYSCONFDIR@\" \"\${sysconfdir}\" text \"\${text}\")
    string(REPLACE \"@EXAMPLE@\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATAROOTDIR}/doc/quorvale-server/examples/lan.conf\" text \"\${text}\")
    file(WRITE \"${CMAKE_BINARY_DIR}/packaging/\${file}\" \"\${text}\")
  endforeach()
  file(INSTALL \"${CMAKE_BINARY_DIR}/packaging/${UNIT}\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\")
  file(INSTALL \"${CMAKE_BINARY_DIR}/packaging/run-instance\" DESTINATION \"\${libexecdir}\"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  file(INSTALL \"${CMAKE_BINARY_DIR}/packaging/quorvale-server.logrotate\" DESTINATION \"\${sysconfdir}/logrotate.d\"
       RENAME quorvale-server)
  # logrotate reads /etc/logrotate.d alone. An install stays within its
  # prefix (it may be a scratch one, or not root's), so it says what rotates
  # the chat logs rather than write into /etc.
  if(NOT sysconfdir STREQUAL /etc)
    message(NOTICE \"logrotate reads /etc/logrotate.d, not \${sysconfdir}/logrotate.d: copy quorvale-server \"
                   \"from there to /etc/logrotate.d to rotate the service's chat logs\")
  endif()
  # The configuration the README starts with: quorvale-server@lan.
  file(INSTALL \"${PROJECT_SOURCE_DIR}/packaging/lan.conf\" DESTINATION \"\${sysconfdir}/quorvale\")
" COMPONENT server)

# cpack -G DEB: a Debian package of each component's installed files.
set(CPACK_PACKAGE_NAME quorvale)
set(CPACK_PACKAGE_VENDOR "the quorvale authors")
# A placeholder address under a domain kept for examples, until the project
# has one of its own; the README gives it as where to report bugs.
set(CPACK_PACKAGE_CONTACT "the quorvale authors <quorvale@example.org>")
# Each package's description has its own summary line.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL client server)
set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME quorvale-client)
set(CPACK_DEBIAN_SERVER_PACKAGE_NAME quorvale-server)
set(CPACK_DEBIAN_CLIENT_DESCRIPTION "small text chat over UDP: the terminal client
People on one host or one network start the relay server, then each runs
a client in a terminal and chats. The client comes in two editions that
speak the same datagrams: a plain one, and a styled one with colours, which
quorvale-client runs.")
set(CPACK_DEBIAN_SERVER_DESCRIPTION "small text chat over UDP: the relay server
People on one host or one network start the relay server, then each runs
a client in a terminal and chats. The server comes in two editions: a plain
one, and a styled one with a console echo and a chat log, which
quorvale-server runs. It runs as a sandboxed systemd service, one instance
per configuration in /etc/quorvale.")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The dependencies are read off the programs' shared libraries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The server's maintainer scripts, as Debian's helpers write them for a
# template unit, and its files in /etc, which dpkg keeps as the operator's.
foreach(script postinst prerm postrm)
  configure_file(packaging/${script} ${CMAKE_BINARY_DIR}/packaging/control/${script} COPYONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/packaging/control/conffiles "/etc/logrotate.d/quorvale-server\n/etc/quorvale/lan.conf\n")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
    ${CMAKE_BINARY_DIR}/packaging/control/postinst
    ${CMAKE_BINARY_DIR}/packaging/control/prerm
    ${CMAKE_BINARY_DIR}/packaging/control/postrm
    ${CMAKE_BINARY_DIR}/packaging/control/conffiles)
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
