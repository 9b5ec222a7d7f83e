# What velkin says about itself and how it is shipped: the Windows version
# resource, the install rules, and the packages (a .deb on Linux; the
# Windows .zip is made by scripts/release). Every fact comes from where it is
# written once: the version and summary from project(), the authors and year
# from LICENSE, the rest from packaging/.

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

set(VELKIN_MAINTAINER "${VELKIN_AUTHORS} <velkin@example.org>"
    CACHE STRING "The .deb's Maintainer field and the changelog's: a name and a mail address")

include(GNUInstallDirs)
# Directories made by the install and by CPack: 0755 rather than group
# writable under a umask of 002. (A umask can still take bits away, so
# scripts/release sets 022.)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})

if(WIN32)
  # FileVersion, ProductName, LegalCopyright and the rest, shown by Windows
  # in the file's properties.
  enable_language(RC)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/velkin.rc.in velkin.rc @ONLY)
  target_sources(velkin PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/velkin.rc)

  install(TARGETS velkin RUNTIME DESTINATION .)
  # Windows opens a .txt in Notepad, which before Windows 10 shows bare LF
  # line ends as one long line: the .zip's texts get CR LF and .txt names.
  foreach(text README.md LICENSE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${text})
    file(READ ${PROJECT_SOURCE_DIR}/${text} content)
    string(REPLACE "\n" "\r\n" content "${content}")
    get_filename_component(stem ${text} NAME_WE)
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${stem}.txt "${content}")
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${stem}.txt DESTINATION .)
  endforeach()
else()
  install(TARGETS velkin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Stripped the way Debian strips programs: symbols and the compiler's
  # version notes go.
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:velkin>\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()")

  # The man page and the Debian changelog are configured with the version,
  # the release's date (its changelog entry's) and the maintainer, then go
  # compressed, with no name or time in the gzip header.
  file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in trailer REGEX "^ -- " LIMIT_COUNT 1)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  if(NOT trailer MATCHES "  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ")
    message(FATAL_ERROR "packaging/debian/changelog.in: no date in '${trailer}'")
  endif()
  list(FIND months ${CMAKE_MATCH_2} month)
  if(month EQUAL -1)
    message(FATAL_ERROR "packaging/debian/changelog.in: no month '${CMAKE_MATCH_2}' in '${trailer}'")
  endif()
  math(EXPR month "${month} + 101")
  math(EXPR day "${CMAKE_MATCH_1} + 100")
  string(SUBSTRING ${month} 1 2 month)
  string(SUBSTRING ${day} 1 2 day)
  set(VELKIN_RELEASE_DATE ${CMAKE_MATCH_3}-${month}-${day})

  # The man page's examples are the README's recipes, tested as they stand
  # (doc/recipes/), set in roff: a backslash is \e, a minus \-.
  foreach(recipe every-map clashes)
    set(recipe_file ${PROJECT_SOURCE_DIR}/doc/recipes/${recipe}.sh)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${recipe_file})
    file(READ ${recipe_file} text)
    string(STRIP "${text}" text)
    string(REPLACE "\\" "\\e" text "${text}")
    string(REPLACE "-" "\\-" text "${text}")
    string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
    string(MAKE_C_IDENTIFIER ${recipe} name)
    string(TOUPPER ${name} name)
    set(VELKIN_RECIPE_${name} "${text}")
  endforeach()

  find_program(VELKIN_GZIP gzip REQUIRED)
  set(compressed)
  foreach(source doc/velkin.1 packaging/debian/changelog)
    get_filename_component(name ${source} NAME)
    configure_file(${PROJECT_SOURCE_DIR}/${source}.in ${name} @ONLY)
    add_custom_command(OUTPUT ${name}.gz
      COMMAND ${VELKIN_GZIP} -9nkf ${name}
      DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/${name}
      VERBATIM)
    list(APPEND compressed ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
  endforeach()
  add_custom_target(compressed_docs ALL DEPENDS ${compressed})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/velkin.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  # Debian's machine-readable copyright file, holding LICENSE's terms.
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
  string(REGEX REPLACE "^.*\nCopyright [^\n]*\n+" "" terms "${license}")
  string(STRIP "${terms}" terms)
  string(REPLACE "\n\n" "\n.\n" terms "${terms}")
  string(REPLACE "\n" "\n " VELKIN_LICENSE_TERMS "${terms}")
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/copyright.in copyright @ONLY)
  install(FILES README.md ${CMAKE_CURRENT_BINARY_DIR}/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME velkin)
set(CPACK_PACKAGE_VENDOR ${VELKIN_AUTHORS})
set(CPACK_PACKAGE_CONTACT ${VELKIN_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  # For a quick look only: its member order follows the directory listing.
  # scripts/release makes the .zip that is shipped.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_PROCESSOR}-windows)
else()
  # A new release needs its changelog entry first.
  file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in latest LIMIT_COUNT 1)
  string(REPLACE "." "\\." version_pattern "${PROJECT_VERSION}")
  if(NOT latest MATCHES "^velkin \\(${version_pattern}\\) ")
    message(FATAL_ERROR "packaging/debian/changelog.in: the latest entry is not for version ${PROJECT_VERSION}")
  endif()

  # CPack makes a reproducible .deb: owner root, members in sorted order,
  # times from SOURCE_DATE_EPOCH when that is set.
  set(CPACK_GENERATOR DEB)
  # Read here: through CPACK_PACKAGE_DESCRIPTION_FILE, CPack would turn each
  # apostrophe into &apos;.
  file(READ ${PROJECT_SOURCE_DIR}/packaging/debian/description CPACK_DEBIAN_PACKAGE_DESCRIPTION)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
