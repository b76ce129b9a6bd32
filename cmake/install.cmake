# What `cmake --install` puts where, and the Debian package CPack makes of it.
include(GNUInstallDirs)

# An installed program keeps its files in the user's data directory, not beside itself.
set_property(SOURCE run/program_directory.cpp APPEND PROPERTY COMPILE_DEFINITIONS
             MOVREL_INSTALL_BINDIR="${CMAKE_INSTALL_FULL_BINDIR}")

install(TARGETS movrel-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET movrel)
  install(TARGETS movrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES packaging/movrel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES packaging/movrel.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

# Man pages and the changelog go compressed, without a time stamp, as Debian keeps them.
find_program(GZIP_PROGRAM gzip REQUIRED)
function(movrel_gzip source destination)
  get_filename_component(name ${source} NAME)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/gz/${name}.gz)
  add_custom_command(OUTPUT ${output}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/gz
                     COMMAND ${GZIP_PROGRAM} -9nc ${CMAKE_CURRENT_SOURCE_DIR}/${source} > ${output}
                     DEPENDS ${source} VERBATIM)
  list(APPEND MOVREL_GZIPPED ${output})
  set(MOVREL_GZIPPED ${MOVREL_GZIPPED} PARENT_SCOPE)
  install(FILES ${output} DESTINATION ${destination})
endfunction()
set(MOVREL_GZIPPED)
movrel_gzip(docs/man/movrel-cli.1 ${CMAKE_INSTALL_MANDIR}/man1)
if(TARGET movrel)
  movrel_gzip(docs/man/movrel.1 ${CMAKE_INSTALL_MANDIR}/man1)
endif()
movrel_gzip(packaging/changelog ${CMAKE_INSTALL_DOCDIR})
movrel_gzip(README.md ${CMAKE_INSTALL_DOCDIR})
movrel_gzip(examples/access.log ${CMAKE_INSTALL_DOCDIR}/examples)
add_custom_target(movrel_compressed_docs ALL DEPENDS ${MOVREL_GZIPPED})
install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The crawlers that --hide-robots knows, for reading (the program has them built in).
install(FILES data/robot-agents.txt DESTINATION ${CMAKE_INSTALL_DATADIR}/movrel)
# What a site needs around the program: a page that includes access.html, the web servers'
# part, the settings file --init writes, and the sample log.
install(FILES examples/links.shtml examples/apache-movrel.conf examples/nginx-movrel.conf
              examples/movrel-cli.conf
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The hourly run, as a systemd user timer: systemctl --user enable --now movrel.timer.
configure_file(packaging/movrel.service.in ${CMAKE_CURRENT_BINARY_DIR}/movrel.service @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/movrel.service packaging/movrel.timer
        DESTINATION ${CMAKE_INSTALL_PREFIX}/lib/systemd/user)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME movrel)
set(CPACK_PACKAGE_VENDOR "The Movrel developers")
set(CPACK_PACKAGE_CONTACT "The Movrel developers <movrel@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "links back to the sites that visited your web site")
set(CPACK_PACKAGE_DESCRIPTION
    "Movrel reads a web server's access log (the combined, common or vhost_combined\n"
    "log format), keeps every distinct entry in an SQLite database, reduces each\n"
    "visiting host to its registrable domain (with rules that know Japanese names)\n"
    "and writes access.html, a list of links to the visiting sites, the most recent\n"
    "first.\n"
    "\n"
    "The package holds a Japanese desktop window (movrel), a command-line front\n"
    "end (movrel-cli) and a systemd user timer that runs it every hour\n"
    "(movrel.timer), with a settings file for the logs to read.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-ipafont-gothic)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.org/movrel")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
include(CPack)
