# What velkin says about itself and how it is shipped: the Windows version
# resource, the install rules and the packages. The version and summary come
# from project(), the authors and year from LICENSE.

# Windows wants four numbers: version 1.0 is 1.0.0.0.
set(version_parts)
foreach(part MAJOR MINOR PATCH TWEAK)
  if(PROJECT_VERSION_${part} STREQUAL "")
    list(APPEND version_parts 0)
  else()
    list(APPEND version_parts ${PROJECT_VERSION_${part}})
  endif()
endforeach()
list(JOIN version_parts "," VELKIN_VERSION_COMMAS)
list(JOIN version_parts "." VELKIN_VERSION_DOTS)

file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE VELKIN_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
if(NOT VELKIN_COPYRIGHT MATCHES "^Copyright \\(c\\) ([0-9][-, 0-9]*) (.+)$")
  message(FATAL_ERROR "LICENSE: no line 'Copyright (c) <years> <holders>'")
endif()
set(VELKIN_COPYRIGHT_YEARS ${CMAKE_MATCH_1})
set(VELKIN_AUTHORS ${CMAKE_MATCH_2})

include(GNUInstallDirs)
if(WIN32)
  # FileVersion, ProductName, LegalCopyright and the rest, shown by Windows
  # in the file's properties.
  enable_language(RC)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/velkin.rc.in velkin.rc @ONLY)
  target_sources(velkin PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/velkin.rc)

  install(TARGETS velkin RUNTIME DESTINATION .)
  install(FILES README.md LICENSE DESTINATION .)
else()
  install(TARGETS velkin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES doc/velkin.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME velkin)
set(CPACK_PACKAGE_VENDOR ${VELKIN_AUTHORS})
set(CPACK_PACKAGE_CONTACT "The velkin authors <velkin@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_PROCESSOR}-windows)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
