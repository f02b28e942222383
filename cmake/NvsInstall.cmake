# What "cmake --install" puts beside the targets' own install rules: the pkg-config file through which hosts
# find the headers, libcomrt and the server module, and the documentation with the example host. The version
# is project()'s, everywhere.

# The file names its prefix relative to its own folder, so an install moved as a whole (or made with
# "cmake --install --prefix") still points at itself.
file(RELATIVE_PATH NVS_PC_PREFIX_FROM_PCDIR /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" NVS_PC_PREFIX_FROM_PCDIR "${NVS_PC_PREFIX_FROM_PCDIR}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/fendragovx.pc.in ${PROJECT_BINARY_DIR}/fendragovx.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/fendragovx.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# The interface description (with the description it imports, at the path its import names) and the report
# template format, which the README and the examples refer to.
install(FILES ${PROJECT_SOURCE_DIR}/src/typelib/FendraGovX.idl
              ${PROJECT_SOURCE_DIR}/src/platform/report/TemplateFormat.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/src/platform/com/StdVcl.idl DESTINATION ${CMAKE_INSTALL_DOCDIR}/platform/com)
