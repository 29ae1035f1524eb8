# The files Debian wants beside the program: the manual page, the copyright file (machine-
# readable format) and the Debian changelog, the compressed ones compressed without a time stamp
# so that two builds give the same package.
set(REELNOOK_DEB_RELEASE 1)
set(REELNOOK_DEB_VERSION "${PROJECT_VERSION}-${REELNOOK_DEB_RELEASE}")
set(REELNOOK_VERSION "${PROJECT_VERSION}")
set(debian_out ${CMAKE_BINARY_DIR}/debian-docs)
configure_file(data/reelnook.1 ${debian_out}/reelnook.1 @ONLY)
configure_file(data/debian/changelog ${debian_out}/changelog.Debian @ONLY)
configure_file(data/debian/copyright ${debian_out}/copyright @ONLY)

find_program(GZIP gzip REQUIRED)
set(compressed "")
foreach(name reelnook.1 changelog.Debian)
  add_custom_command(OUTPUT ${debian_out}/${name}.gz
                     COMMAND ${GZIP} -9 -n -k -f ${debian_out}/${name}
                     DEPENDS ${debian_out}/${name} VERBATIM)
  list(APPEND compressed ${debian_out}/${name}.gz)
endforeach()
add_custom_target(debian_docs ALL DEPENDS ${compressed})

install(FILES ${debian_out}/reelnook.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${debian_out}/copyright ${debian_out}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/reelnook)
